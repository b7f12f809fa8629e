// The device list's rules over a plain row table: quality classes, rows after each pass, and what
// the history learns.

#include "discovery/DeviceListRules.h"
#include "bridge/LeadingNumber.h"
#include "history/DeviceHistory.h"
#include "state/AppState.h"
#include "state/LinkQuality.h"

#include <gtest/gtest.h>

#include <climits>

#include <QStringList>

namespace {

// The list as a table of cells, column 1 being the MAC.
class TableRows : public DeviceRows
{
public:
    struct Row
    {
        // Six empty cells let columns 0 to 5 be written in whatever order the rules choose.
        // setCellText does not grow the list, so a seventh column would need a larger size here.
        QStringList cells = QStringList(6, QString());
        bool checked = false;
    };

    int rowCount() const override { return static_cast<int>(rows.size()); }
    // Searches from the top, so of two rows with the same MAC the upper one is found. The local
    // device sits in row 0 and therefore wins over a later duplicate.
    int findRowByMac(QByteArrayView mac) const override
    {
        for (int i = 0; i < rowCount(); ++i)
            if (rows[i].cells[MacColumn] == QString::fromLatin1(mac))
                return i;
        return -1;
    }
    // Only the name is filled in. Until the MAC cell is written through the returned index,
    // findRowByMac cannot find the new row by its address.
    int appendRow(const QString& name) override
    {
        Row r;
        r.cells[NameColumn] = name;
        rows.append(r);
        return rowCount() - 1;
    }
    void setCellText(int row, int column, const QString& text) override { rows[row].cells[column] = text; }
    void setRowChecked(int row, bool checked) override { rows[row].checked = checked; }
    // The rows below move up by one, so an index taken before a deletion may afterwards point to
    // another device or past the end.
    void deleteRow(int row) override { rows.removeAt(row); }

    QList<Row> rows;
};

class DeviceListRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.current().mac = "00B052A1C001";
        state.current().networkId = "Attic";
        state.current().firmwareVersion = "v5";
    }

    // Makes a device that was seen and heard directly, on the local device's network unless told
    // otherwise, and with no firmware version. The result refers to the stored record, so a test
    // can change it between passes. One test keeps such a reference across a second add, so
    // addDevice must not move earlier records.
    DeviceRecord& add(QByteArrayView mac, QByteArrayView tx, QByteArrayView rx,
                      QByteArrayView networkId = "Attic")
    {
        DeviceRecord r;
        r.mac = mac;
        r.networkId = networkId;
        r.txText = tx;
        r.rxText = rx;
        r.seen = 1;
        r.direct = 1;
        return state.addDevice(r);
    }

    AppState state;
    DeviceHistory history;
    TableRows rows;
};

// In these cases the lower of the two rates decides: 49 gives Data, 50 and 80 give DVD Video, 85
// gives HD Video. 81 with 80 is still DVD Video, so both rates must be above 80 for the top class.
// A text without a leading number ranks with the lowest rates.
TEST(QualityClass, FollowsTheRatesAtTheStartOfTheTexts)
{
    struct Case
    {
        const char* tx;
        const char* rx;
        const char* quality;
    } cases[] = {
        {"90", "85", "HD Video"},
        {"90", "49", "Data"},
        {"50", "80", "DVD Video"},
        {"200 Mbps", "200 Mbps", "HD Video"},
        {"81", "80", "DVD Video"},
        {"49", "200", "Data"},
        {"", "90", "Data"},
        {"Mbps", "Mbps", "Data"},
        {" 95 Mbps", "+90", "HD Video"},
        // Too large for an int: the highest rate, not whatever an overflow leaves.
        {"4294967295 Mbps", "4294967295", "HD Video"},
        {"-4294967295", "90", "Data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinkQuality::qualityClass(c.tx, c.rx), QLatin1String(c.quality)) << c.tx << " / " << c.rx;
}

// Values outside the int range stop at INT_MAX or INT_MIN and still count as read. The flag is
// what tells a text without a number from a real 0.
TEST(LeadingInteger, ReadsLikeAtoiWithoutOverflow)
{
    struct Case
    {
        QByteArrayView text;
        int value;
        bool ok;
    } cases[] = {
        {"", 0, false},
        {"Mbps", 0, false},
        {"- 5", 0, false},
        {"182 Mbps", 182, true},
        {" \t\n42", 42, true},
        {"+7", 7, true},
        {"-7x", -7, true},
        {"007", 7, true},
        {"2147483647", INT_MAX, true},
        {"2147483648", INT_MAX, true},
        {"4294967295 Mbps", INT_MAX, true},
        {"99999999999999999999999", INT_MAX, true},
        {"-2147483648", INT_MIN, true},
        {"-99999999999999999999999", INT_MIN, true},
        // A view need not end at a terminator.
        {QByteArrayView("123456").first(3), 123, true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected flag, so a call that leaves it unwritten fails
        // the check below.
        bool ok = !c.ok;
        // The copy ends with a terminator. Printing the view's own data would run on past its end
        // and show 123456 for the last case.
        EXPECT_EQ(leadingInteger(c.text, &ok), c.value) << c.text.toByteArray().constData();
        EXPECT_EQ(ok, c.ok) << c.text.toByteArray().constData();
    }
}

TEST_F(DeviceListRulesTest, FirstRefreshShowsTheLocalRowAndTheSeenDevices)
{
    state.current().powerlineMode = 2;
    // Added first but expected in row 2, because the list takes the newest record first. Its 45 is
    // below 50, which makes the row Data although the other rate is 60.
    add("00B052A1C003", "45 Mbps", "60 Mbps").selected = 1;
    add("00B052A1C002", "182", "171");

    const DeviceListRules::Refreshed out = DeviceListRules::refreshList(state, history, rows);

    ASSERT_EQ(rows.rowCount(), 3);
    // The fixture gives the local device neither rates nor a selection. Its row still shows 200
    // Mbps both ways and a tick, so these come from the rules and not from a record.
    EXPECT_EQ(rows.rows[0].cells,
              (QStringList{"Device01", "00B052A1C001", "Local", "HD Video", "200 Mbps", "200 Mbps"}));
    EXPECT_TRUE(rows.rows[0].checked);
    EXPECT_EQ(rows.rows[1].cells,
              (QStringList{"Device02", "00B052A1C002", "Remote", "HD Video", "182", "171"}));
    EXPECT_FALSE(rows.rows[1].checked);
    EXPECT_EQ(rows.rows[2].cells[3], QStringLiteral("Data"));
    EXPECT_TRUE(rows.rows[2].checked);
    // The count includes the local row: one local and two remote devices make 3.
    EXPECT_EQ(out.statusText, QStringLiteral("HomeMeshNet Devices: 3"));
    EXPECT_EQ(out.networkText, QStringLiteral("NetWork ID: Attic"));
    EXPECT_EQ(out.modeIndex, 2);

    const int local = history.FindDevice("00B052A1C001");
    // A negative index means not found, so the test stops here before using it to read the
    // history.
    ASSERT_GE(local, 0);
    EXPECT_EQ(history.location(local), QStringLiteral("Local"));
    EXPECT_EQ(history.networkId(local), QStringLiteral("Attic"));
    EXPECT_EQ(history.firmwareVersion(local), QStringLiteral("v5"));
    const int remote = history.FindDevice("00B052A1C002");
    EXPECT_EQ(history.location(remote), QStringLiteral("Remote"));
    EXPECT_EQ(history.maxTx(remote), 182);
    EXPECT_EQ(history.maxRx(remote), 171);
}

TEST_F(DeviceListRulesTest, LaterRefreshesUpdateRowsAndDropUnseenOnes)
{
    DeviceRecord& gone = add("00B052A1C003", "100", "100");
    DeviceRecord& kept = add("00B052A1C002", "182", "171");
    DeviceListRules::refreshList(state, history, rows);
    rows.setCellText(1, DeviceRows::NameColumn, QStringLiteral("Kitchen"));

    // Both changes go through the references from add. Row 2 must disappear in the next pass,
    // while row 1 is found again by its MAC and updated in place.
    gone.seen = 0;
    kept.txText = "90 Mbps";
    kept.rxText = "190 Mbps";
    kept.selected = 1;
    const DeviceListRules::Refreshed out = DeviceListRules::refreshList(state, history, rows);

    ASSERT_EQ(rows.rowCount(), 2);
    // The name cell is written only when the row is made.
    EXPECT_EQ(rows.rows[1].cells,
              (QStringList{"Kitchen", "00B052A1C002", "Remote", "HD Video", "90 Mbps", "190 Mbps"}));
    EXPECT_TRUE(rows.rows[1].checked);
    EXPECT_EQ(out.statusText, QStringLiteral("HomeMeshNet Devices: 2"));
    // A higher rate raises a maximum, a lower one leaves it.
    const int index = history.FindDevice("00B052A1C002");
    EXPECT_EQ(history.maxTx(index), 182);
    EXPECT_EQ(history.maxRx(index), 190);
}

TEST_F(DeviceListRulesTest, TheLocalRowIsNeverDeletedAndModesMapToOptions)
{
    // A record with the local MAC should never exist; if one does, its row 0 stays.
    add("00B052A1C001", "10", "10").seen = 0;
    // The rows stay between rounds, so only the first pass appends the local row and the other
    // four must find it again. Modes 0 to 2 map to themselves; 7 and -1 fall back to option 0.
    for (const auto& [mode, option] : {std::pair{0, 0}, {1, 1}, {2, 2}, {7, 0}, {-1, 0}}) {
        state.current().powerlineMode = mode;
        EXPECT_EQ(DeviceListRules::refreshList(state, history, rows).modeIndex, option) << mode;
        ASSERT_EQ(rows.rowCount(), 1);
    }
}

TEST_F(DeviceListRulesTest, AKnownVersionIsNotErasedByADeviceThatHasNotAnswered)
{
    history.FindOrAddDevice("00B052A1C005");
    history.SetFirmwareVersion("00B052A1C005", "s2_2_3");
    add("00B052A1C005", "40", "40"); // heard only through another device: no version of its own

    DeviceListRules::refreshList(state, history, rows);
    EXPECT_EQ(history.firmwareVersion(history.FindDevice("00B052A1C005")), QStringLiteral("s2_2_3"));

    // An empty version leaves the stored one alone, but a version that is present replaces it, so
    // the history follows an upgrade.
    state.setDeviceFirmwareVersion("00B052A1C005", "s2_2_5");
    DeviceListRules::refreshList(state, history, rows);
    EXPECT_EQ(history.firmwareVersion(history.FindDevice("00B052A1C005")), QStringLiteral("s2_2_5"));
}

TEST_F(DeviceListRulesTest, ClosingStampsOnlyWhileReadyAndOnlyTheLocalNetwork)
{
    add("00B052A1C002", "100", "100");
    add("00B052A1C006", "60", "60", "Neighbor7Net");

    // While ready is 0, not even the local device is written.
    state.ready = 0;
    DeviceListRules::stampOnClose(state, history);
    EXPECT_EQ(history.DeviceCount(), 0);

    state.ready = 1;
    DeviceListRules::stampOnClose(state, history);
    // The two entries are the local device and the one on Attic. No refresh has run in this test,
    // so stampOnClose must add the entries itself.
    EXPECT_EQ(history.DeviceCount(), 2);
    EXPECT_GE(history.FindDevice("00B052A1C001"), 0);
    EXPECT_EQ(history.networkId(history.FindDevice("00B052A1C002")), QStringLiteral("Attic"));
    EXPECT_LT(history.FindDevice("00B052A1C006"), 0);
}

} // namespace
