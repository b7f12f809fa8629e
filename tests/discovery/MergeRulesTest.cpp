// The merge rules of a pass, fed entry by entry as the connection-table walk hands them over.

#include "RecordingPrompter.h"
#include "bridge/OutputReaders.h"
#include "discovery/Discovery.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <gtest/gtest.h>

namespace {

using OutputReaders::ConnectionEntry;

// Pins a x b / (a + b), cut to a whole number, as the rate of two links in a row: 200 and 50 give
// 10000 / 250 = 40. The negative rows are there because the bare formula breaks on them: -5 and 5
// sum to zero, and -3 with 2 would give -6 / -1 = 6, more than either link.
TEST(CombineRates, CombinesLeadingIntegersNeverAboveTheSmallerLinkNorBelowZero)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* expected;
        int smaller; // the smaller link as a rate, negatives counted as 0
    };
    const Case cases[] = {
        {"100", "100", "50 Mbps", 100},
        {"200", "50", "40 Mbps", 50},
        {"200 Mbps", "100", "66 Mbps", 100},
        {"  +90", "10 Mbps", "9 Mbps", 10},
        {"abc", "100", "0 Mbps", 1},
        {"", "", "0 Mbps", 1},
        {"0", "0", "0 Mbps", 0},
        {"100", "-101", "0 Mbps", 0},
        {"-5", "50", "0 Mbps", 0},
        {"-5", "5", "0 Mbps", 0},
        {"7", "-3", "0 Mbps", 0},
        {"-7", "-3", "0 Mbps", 0},
        {"-3", "2", "0 Mbps", 0},
        {"99999999999", "100", "99 Mbps", 100},
        {"-99999999999", "100", "0 Mbps", 0},
    };
    for (const Case& c : cases) {
        const QByteArray combined = Discovery::CombineRates(c.a, c.b);
        EXPECT_EQ(combined, QByteArray(c.expected)) << c.a << " x " << c.b;
        // The digits before the unit are checked against the bounds as well, so a new row is held
        // to the rule even where its expected text was worked out wrongly.
        const int value = combined.left(combined.indexOf(' ')).toInt();
        EXPECT_GE(value, 0) << c.a << " x " << c.b;
        EXPECT_LE(value, c.smaller) << c.a << " x " << c.b;
    }
}

// Runs MergeConnectionEntry on a bare AppState, with no tool and no network behind it. Records
// merged by one call stay in m_state, so a later entry can name an earlier device as its reporter.
class MergeRules : public ::testing::Test
{
protected:
    // Members are built in the order of their declaration, not of this list: m_ctx is made from
    // the three above it and m_discovery from m_ctx, so keep those two last.
    MergeRules() : m_ctx{AppFolder(QStringLiteral(".")), m_state, m_history, m_prompter}, m_discovery(m_ctx)
    {
        m_state.current().mac = QByteArrayView("0011223344A0");
    }

    // Without a reporter the entry counts as one from the local device's own table. With one, the
    // reporter must have been merged before, since its record supplies the other link's rates.
    // Returns 1 when the entry was taken and 0 when it was ignored.
    int merge(const char* mac, const char* netId, const char* tx, const char* rx,
              const char* reporter = nullptr)
    {
        DeviceRecord* r = reporter ? m_state.findDevice(reporter) : nullptr;
        if (reporter) {
            // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
            EXPECT_NE(r, nullptr) << reporter;
        }
        return m_discovery.MergeConnectionEntry(ConnectionEntry{mac, netId, "Forwarding", tx, rx}, r);
    }

    RecordingPrompter m_prompter;
    AppState m_state;
    DeviceHistory m_history;
    AppContext m_ctx;
    Discovery m_discovery;
};

TEST_F(MergeRules, DirectEntriesAreCappedAndRelayedOnesCombined)
{
    // One rate on each side of the cap of 200: only the one above it is rewritten, with a unit,
    // while 199 keeps the text it came with.
    EXPECT_EQ(merge("0011223344A1", "Home", "250", "199"), 1);
    EXPECT_EQ(merge("0011223344A2", "Home", "100", "100", "0011223344A1"), 1);

    const DeviceRecord* a = m_state.findDevice("0011223344A1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->txText.view(), "200 Mbps");
    EXPECT_EQ(a->rxText.view(), "199");
    EXPECT_EQ(a->direct, 1);
    EXPECT_EQ(a->seen, 1);
    EXPECT_EQ(a->selected, 0);
    EXPECT_TRUE(a->firmwareVersion.isEmpty());

    const DeviceRecord* b = m_state.findDevice("0011223344A2");
    ASSERT_NE(b, nullptr);
    // The reporter's capped rate is used: with the raw 250 this would be 25000 / 350 = 71.
    EXPECT_EQ(b->txText.view(), "66 Mbps"); // 200 x 100 / 300
    EXPECT_EQ(b->rxText.view(), "66 Mbps"); // 199 x 100 / 299
    EXPECT_EQ(b->direct, 0);
    // Newest first.
    EXPECT_EQ(m_state.devices.front().mac.view(), "0011223344A2");
}

TEST_F(MergeRules, IgnoredEntries)
{
    EXPECT_EQ(merge("0011223344A5", "Network #1", "100", "100"), 0);
    EXPECT_EQ(merge("0011223344A0", "Home", "100", "100"), 0); // the local device itself
    EXPECT_TRUE(m_state.devices.empty());

    // Heard directly and through a neighbour: the local measurements stay.
    merge("0011223344A1", "Home", "120", "110");
    merge("0011223344A2", "Home", "90", "80");
    // No clearPassFlags since the direct entry, so A2 still counts as heard directly and nothing
    // of the relayed entry is taken, its network name included.
    EXPECT_EQ(merge("0011223344A2", "Other", "10", "10", "0011223344A1"), 0);
    const DeviceRecord* b = m_state.findDevice("0011223344A2");
    EXPECT_EQ(b->txText.view(), "90");
    EXPECT_EQ(b->networkId.view(), "Home");
    EXPECT_EQ(b->direct, 1);
}

TEST_F(MergeRules, KnownRecordIsReusedAcrossPasses)
{
    merge("0011223344A1", "Home", "120", "110");
    merge("0011223344A2", "Home", "90", "80");
    // The newest record is at the front, so this marks A2. The mark belongs to the record, not to
    // a pass, and has to survive the merges below.
    m_state.devices.front().selected = 1;

    // Next pass: A2 is now only heard through A1.
    m_state.clearPassFlags();
    // A1 goes first again, because the relayed entry for A2 is combined with the rates A1 has in
    // this pass.
    merge("0011223344A1", "Home", "300", "60");
    EXPECT_EQ(merge("0011223344A2", "Attic", "200", "30", "0011223344A1"), 1);
    const DeviceRecord* b = m_state.findDevice("0011223344A2");
    EXPECT_EQ(b->txText.view(), "100 Mbps"); // the capped 200 with 200
    // 60 x 30 / 90.
    EXPECT_EQ(b->rxText.view(), "20 Mbps");
    EXPECT_EQ(b->networkId.view(), "Attic");
    EXPECT_EQ(b->direct, 0);
    EXPECT_EQ(b->seen, 1);
    EXPECT_EQ(b->selected, 1);
    EXPECT_EQ(m_state.devices.size(), 2u);

    // Heard directly again: the local table's rates, capped.
    EXPECT_EQ(merge("0011223344A2", "Home", "201", "200"), 1);
    // Read through the pointer taken before this merge: the same record was updated in place.
    // Within one pass a direct entry replaces a relayed one, though not the other way round.
    EXPECT_EQ(b->txText.view(), "200 Mbps");
    EXPECT_EQ(b->rxText.view(), "200");
    EXPECT_EQ(b->direct, 1);
}

} // namespace

// A lookup has to agree with a front-to-back search of the list at any moment. Lookups therefore
// alternate with each way the list can change here, so that an answer remembered from before a
// change would show up as a wrong or stale record.
TEST(AppStateLookup, FindsTheFirstRecordOfAMacWhateverChangedTheList)
{
    const auto record = [](const char* mac, const char* tx) {
        DeviceRecord d;
        d.mac = QByteArrayView(mac);
        d.txText = QByteArrayView(tx);
        return d;
    };
    AppState state;
    state.addDevice(record("00B052000001", "1"));
    EXPECT_EQ(state.findDevice("00B052000001")->txText.view(), "1");
    EXPECT_EQ(state.findDevice("00B052000002"), nullptr);

    // Added at the front: the newer record of a MAC is the first.
    state.addDevice(record("00B052000001", "2"));
    EXPECT_EQ(state.findDevice("00B052000001")->txText.view(), "2");
    // Added to the list directly.
    state.devices.push_back(record("00B052000003", "3"));
    ASSERT_NE(state.findDevice("00B052000003"), nullptr);

    // A copy finds its own records, not the original's.
    AppState copy = state;
    copy.findDevice("00B052000003")->txText = QByteArrayView("copied");
    EXPECT_EQ(state.findDevice("00B052000003")->txText.view(), "3");
    // Compares addresses, not contents: the record found must be the copy's own last element, the
    // one that was pushed to the back before copying.
    EXPECT_EQ(&*std::prev(copy.devices.end()), copy.findDevice("00B052000003"));

    state.freeDevices();
    EXPECT_EQ(state.findDevice("00B052000001"), nullptr);
    state.addDevice(record("00B052000004", "4"));
    // The list was emptied and refilled, so the only right answer is the address of the new front
    // record.
    EXPECT_EQ(state.findDevice("00B052000004"), &state.devices.front());
}
