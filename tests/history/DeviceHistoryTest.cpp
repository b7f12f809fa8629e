/*
 * Checks DeviceHistory from two sides: the bytes of devices.dat and the table of devices in
 * memory. Expected files are assembled by goldenFile from GoldenRecord values at literal offsets,
 * so a layout mistake shared by load and save still shows. The HistoryTest fixture gives its
 * history a clock that reads the member now, and a test moves time by assigning to it. Devices met
 * for the first time are queued and come out once through NextNewDevice, while loaded records are
 * not queued. Damaged and unreadable files are loaded into a new DeviceHistory per case, so no
 * case inherits the state of another.
 */
#include "history/DeviceHistory.h"

#include "TempAppFolder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// A devices.dat built by hand at the file's own offsets, independent of the code under test.
struct GoldenRecord
{
    // The reserved fields have no meaning in these tests, but their bytes must survive a load
    // followed by a save.
    qint32 reserved1 = 0;
    QByteArray mac, name, networkId, reserved2, lastSeen, firmware;
    qint32 maxTx = 0, maxRx = 0;
    QByteArray location;
};

// Writes neither a terminator nor a length and checks no bounds. It relies on the zero-filled
// buffer to end a short text, and on the caller to keep the text inside its field.
void put(QByteArray& file, int offset, const QByteArray& text)
{
    std::memcpy(file.data() + offset, text.constData(), static_cast<size_t>(text.size()));
}

// The file is little-endian whatever the host is, so 180 is stored as the bytes B4 00 00 00.
void putInt(QByteArray& file, int offset, qint32 v)
{
    qToLittleEndian<qint32>(v, file.data() + offset);
}

// The header takes 436 bytes: 4 for renameDone, 428 reserved and 4 for the count. Records of 212
// bytes follow, so the second starts at 648. The count is passed apart from the records so that a
// test can make the two disagree.
QByteArray goldenFile(qint32 renameDone, const QByteArray& reserved, qint32 recordCount,
                      const std::vector<GoldenRecord>& records)
{
    QByteArray file(436 + 212 * static_cast<int>(records.size()), '\0');
    putInt(file, 0, renameDone);
    put(file, 4, reserved);
    putInt(file, 432, recordCount);
    for (size_t i = 0; i < records.size(); ++i) {
        const GoldenRecord& r = records[i];
        const int base = 436 + 212 * static_cast<int>(i);
        putInt(file, base + 0, r.reserved1);
        // The width of a text field is the distance to the next offset, including its closing
        // zero: 13 bytes here for a MAC of 12 characters, 32 for the name and 66 for the firmware,
        // thus 31 and 65 usable ones.
        put(file, base + 4, r.mac);
        put(file, base + 17, r.name);
        put(file, base + 49, r.networkId);
        put(file, base + 81, r.reserved2);
        put(file, base + 106, r.lastSeen);
        put(file, base + 122, r.firmware);
        putInt(file, base + 188, r.maxTx);
        putInt(file, base + 192, r.maxRx);
        put(file, base + 196, r.location);
    }
    return file;
}

// The second record has non-zero reserved fields. The third fills name, network and firmware to
// their last usable byte and takes a negative and the largest rate, so a field cut one byte short
// or a lost sign shows up.
std::vector<GoldenRecord> threeRecords()
{
    return {
        {0, "00B052000001", "Device01", "HomeMeshNet", "", "Sep 13 14:05", "fw-a", 180, 150, "Local"},
        {7, "00B052000002", "Kitchen", "Net two", "vendor bytes", "Jan 02 09:00", "fw-b", 0, 99, "Remote"},
        {0, "00B052000003", "DeviceWithAVeryLongNameOf31Char", QByteArray(31, 'n'), "", "Dec 31 23:59",
         QByteArray(65, 'v'), -5, 2147483647, "Remote"},
    };
}

// The values repeat only after 256 bytes, since 7 and 256 share no factor: 1, 8, 15 and so on. A
// block read from a shifted offset therefore cannot match.
QByteArray reservedPattern()
{
    QByteArray r(428, '\0');
    for (int i = 0; i < r.size(); ++i)
        r[i] = static_cast<char>(i * 7 + 1);
    return r;
}

// The year is fixed because the stored stamp holds only month, day and time.
QDateTime at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute));
}

class HistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads now each time the clock is asked, so assigning to now later in a test
        // affects the next lookup.
        history.setClock([this] { return now; });
    }
    // Ten fixed characters and two digits make the 12 of a MAC, so n must stay below 100. mac(1)
    // to mac(3) equal the MACs of threeRecords().
    QByteArray mac(int n) const
    {
        return QByteArray("00B0520000") + QByteArray::number(n).rightJustified(2, '0');
    }
    void meet(int n) { history.FindOrAddDevice(mac(n)); }
    // Lists the names in storage order, which is the order of adding, with later records moving up
    // after a deletion.
    QStringList names() const
    {
        QStringList out;
        for (int i = 0; i < history.DeviceCount(); ++i)
            out << history.name(i);
        return out;
    }

    TempAppFolder tmp;
    DeviceHistory history;
    QDateTime now = at(9, 3, 14, 5);
};

TEST_F(HistoryTest, NoFileGivesAnEmptyHistoryAndAHeaderOnlySave)
{
    // Starts from 0 so that the 1 expected below can only come from the load, which resets the
    // flag even when there is no file.
    history.setRenameDone(0);
    EXPECT_FALSE(history.LoadHistory(tmp.folder()));
    EXPECT_EQ(history.DeviceCount(), 0);
    EXPECT_EQ(history.renameDone(), 1);

    ASSERT_TRUE(history.SaveHistory(tmp.folder()));
    EXPECT_EQ(tmp.read("devices.dat"), goldenFile(1, QByteArray(428, '\0'), 0, {}));
    // Readable and writable by the owner alone. Qt reports the rights of the running user as
    // separate flags, so both pairs have to be listed.
    EXPECT_EQ(QFile::permissions(tmp.path("devices.dat")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ReadUser |
                                                               QFileDevice::WriteUser);
}

TEST_F(HistoryTest, GoldenFileLoadsFieldByFieldAndSavesBackByteForByte)
{
    // renameDone is 0 here because 1 is what a load without a file leaves; a 0 afterwards proves
    // the value was read.
    const QByteArray golden = goldenFile(0, reservedPattern(), 3, threeRecords());
    tmp.write("devices.dat", golden);
    ASSERT_TRUE(history.LoadHistory(tmp.folder()));

    EXPECT_EQ(history.renameDone(), 0);
    EXPECT_EQ(history.reservedBlock(), reservedPattern());
    ASSERT_EQ(history.DeviceCount(), 3);
    const auto expected = threeRecords();
    for (int i = 0; i < 3; ++i) {
        const GoldenRecord& g = expected[static_cast<size_t>(i)];
        const HistoryRecord& r = history.record(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(r.reserved1, g.reserved1);
        EXPECT_EQ(r.mac.bytes(), g.mac);
        EXPECT_EQ(r.name.bytes(), g.name);
        EXPECT_EQ(r.networkId.bytes(), g.networkId);
        EXPECT_EQ(r.lastSeen.bytes(), g.lastSeen);
        EXPECT_EQ(r.firmwareVersion.bytes(), g.firmware);
        EXPECT_EQ(r.maxTx, g.maxTx);
        EXPECT_EQ(r.maxRx, g.maxRx);
        EXPECT_EQ(r.location.bytes(), g.location);
    }
    // Loaded devices are already known, so none of them may be handed out as new.
    EXPECT_EQ(history.pendingNew(), 0);
    EXPECT_FALSE(history.NextNewDevice().has_value());

    const QString copy = tmp.path("copy.dat");
    // SaveHistory accepts a full file path as well as the application folder. Saving under another
    // name keeps the source file out of the comparison.
    ASSERT_TRUE(history.SaveHistory(copy));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Comparing whole files also covers reserved2 and the bytes after each text, which the field
    // checks above leave out.
    EXPECT_EQ(f.readAll(), golden);
}

TEST_F(HistoryTest, SavedRecordsLandAtTheirOffsets)
{
    meet(1);
    history.SetNetworkId(mac(1), "HomeMeshNet");
    history.SetFirmwareVersion(mac(1), "fw-a");
    history.SetLocation(mac(1), "Local");
    // The setters return 0 when the MAC is listed and -1 when it is not.
    EXPECT_EQ(history.SetMaxTx(mac(1), 180), 0);
    EXPECT_EQ(history.SetMaxRx(mac(1), 150), 0);
    history.setRenameDone(0);
    ASSERT_TRUE(history.SaveHistory(tmp.folder()));

    // The stamp comes from the fixture's clock at the time of meet(1). The day is padded to two
    // digits, so September 3 gives "Sep 03 14:05".
    const GoldenRecord r{0, mac(1), "Device01", "HomeMeshNet", "", "Sep 03 14:05", "fw-a", 180, 150, "Local"};
    EXPECT_EQ(tmp.read("devices.dat"), goldenFile(0, QByteArray(428, '\0'), 1, {r}));
}

// Each row: the bytes of a damaged file and what a load must make of it.
TEST_F(HistoryTest, DamagedFilesNeverYieldPhantomRecords)
{
    const QByteArray full = goldenFile(0, reservedPattern(), 3, threeRecords());
    // Changes only the count and leaves all three records in place, so a load that trusts the
    // number would read outside the data or drop good records.
    auto withCount = [&](qint32 count) {
        QByteArray f = full;
        putInt(f, 432, count);
        return f;
    };
    struct Case
    {
        const char* what;
        QByteArray file;
        int count;
        qint32 renameDone;
        int reservedBytesKept;
    };
    // A count that is negative or above the capacity of 100 gives way to the number of whole
    // records in the file. With the last byte missing, 635 bytes follow the header and hold 2
    // records of 212. A file of 300 bytes ends before the count, and 296 reserved bytes remain
    // after renameDone. With 2 bytes even renameDone is incomplete, so it falls back to 1.
    const Case cases[] = {
        {"negative count", withCount(-1), 3, 0, 428},
        {"most negative count", withCount(-2147483647 - 1), 3, 0, 428},
        {"count above the capacity", withCount(101), 3, 0, 428},
        {"count far above the file", withCount(2000000000), 3, 0, 428},
        {"last record cut short", full.left(full.size() - 1), 2, 0, 428},
        {"count above the records held", full.left(436 + 212), 1, 0, 428},
        {"header without count", full.left(300), 0, 0, 296},
        {"only part of renameDone", full.left(2), 0, 1, 0},
        {"empty file", QByteArray(), 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tmp.write("devices.dat", c.file);
        DeviceHistory h;
        h.LoadHistory(tmp.folder());
        EXPECT_EQ(h.DeviceCount(), c.count);
        EXPECT_EQ(h.renameDone(), c.renameDone);
        // Reserved bytes beyond the end of a short file must read as zero, not as leftovers.
        QByteArray reserved(428, '\0');
        std::memcpy(reserved.data(), reservedPattern().constData(), static_cast<size_t>(c.reservedBytesKept));
        EXPECT_EQ(h.reservedBlock(), reserved);
        for (int i = 0; i < h.DeviceCount(); ++i)
            EXPECT_EQ(h.record(i).mac.bytes(), threeRecords()[static_cast<size_t>(i)].mac);
        // What was kept saves back consistently: size matches the count.
        ASSERT_TRUE(h.SaveHistory(tmp.folder()));
        // The saved count and the number of records agree again: 2 records give 860 bytes,
        // whatever the damaged file claimed.
        EXPECT_EQ(tmp.read("devices.dat").size(), 436 + 212 * c.count);
    }
}

// Entries in the file's place that even root cannot read: one that cannot be opened, one whose
// read fails.
TEST_F(HistoryTest, FileThatCannotBeReadIsNeverReplacedByTheExitSave)
{
    struct Case
    {
        const char* what;
        std::function<bool(const QString&)> make;
    };
    // The directory fails at the open. The link opens, but a read at address 0 of the process
    // fails, so the error appears only after an open that looked good.
    const Case cases[] = {
        {"directory", [](const QString& path) { return QDir().mkpath(path); }},
        {"read error",
         [](const QString& path) { return QFile::link(QStringLiteral("/proc/self/mem"), path); }},
    };
    const QByteArray kept = goldenFile(0, reservedPattern(), 3, threeRecords());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.path("devices.dat");
        ASSERT_TRUE(c.make(path));
        DeviceHistory h;
        EXPECT_FALSE(h.LoadHistory(tmp.folder()));
        // The table and renameDone look just as they do without a file. Only loadFailed tells the
        // two apart, and it is what holds back the save.
        EXPECT_TRUE(h.loadFailed());
        EXPECT_EQ(h.DeviceCount(), 0);
        EXPECT_EQ(h.renameDone(), 1);
        h.FindOrAddDevice(mac(1)); // the run goes on with an empty history
        EXPECT_FALSE(h.SaveHistory(tmp.folder()));

        // Readable again by the time of the save (the fault was passing): still not replaced.
        ASSERT_TRUE(QDir().rmdir(path) || QFile::remove(path));
        // Puts a good file where the unreadable entry was. The removal above tries rmdir for the
        // directory case and then remove, which deletes the link and not its target.
        tmp.write("devices.dat", kept);
        // The guard depends on the failed load, not on whether the file can be read now. Otherwise
        // the nearly empty history of this run would replace three good records.
        EXPECT_FALSE(h.SaveHistory(tmp.folder()));
        EXPECT_EQ(tmp.read("devices.dat"), kept);
        // Another file is saved as usual.
        EXPECT_TRUE(h.SaveHistory(tmp.path("elsewhere.dat")));

        // A later load that reads the file lifts the guard.
        ASSERT_TRUE(h.LoadHistory(tmp.folder()));
        EXPECT_FALSE(h.loadFailed());
        EXPECT_TRUE(h.SaveHistory(tmp.folder()));
        // Clears the path so that the next case can create its own entry there.
        QFile::remove(path);
    }
}

TEST_F(HistoryTest, SaveReplacesTheOldFileWholeAndFailsCleanly)
{
    // The old file has 1072 bytes and is never loaded here. The save of one record must leave 648,
    // with no tail of the longer file behind it.
    tmp.write("devices.dat", goldenFile(0, reservedPattern(), 3, threeRecords()));
    meet(1);
    ASSERT_TRUE(history.SaveHistory(tmp.folder()));
    EXPECT_EQ(tmp.read("devices.dat").size(), 436 + 212);
    // Hidden entries are listed too, so a temporary file whose name begins with a dot would also
    // be counted.
    EXPECT_EQ(QDir(tmp.root()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";

    // A missing target folder makes the save fail; it is not created on the way.
    EXPECT_FALSE(history.SaveHistory(tmp.path("missing/devices.dat")));
    EXPECT_FALSE(tmp.exists("missing"));
}

TEST_F(HistoryTest, DefaultNames)
{
    // Steps: "+n" meets device n, "-n" deletes it, "rn" renames it to Kitchen.
    struct Case
    {
        const char* what;
        std::vector<const char*> steps;
        QStringList names;
    };
    // The first choice is the number of stored devices plus one, and a free lower number is used
    // only if that name is taken. After "+1, +2, r2" two devices are stored, so the next is
    // Device03 although Device02 is free. After "+1, +2, +3, -2" two are stored but Device03 is
    // taken, so Device02 is used again. The new record still goes to the end of the table.
    const Case cases[] = {
        {"first and second", {"+1", "+2"}, {"Device01", "Device02"}},
        {"rename frees nothing below", {"+1", "+2", "r2", "+3"}, {"Device01", "Kitchen", "Device03"}},
        {"freed middle name reused, stored last",
         {"+1", "+2", "+3", "-2", "+4"},
         {"Device01", "Device03", "Device02"}},
        {"freed first name reused", {"+1", "+2", "+3", "-1", "+4"}, {"Device02", "Device03", "Device01"}},
        {"rename makes the count's name free again", {"+1", "+2", "r1", "-2", "+3"}, {"Kitchen", "Device02"}},
        {"known device keeps its name", {"+1", "+2", "+1"}, {"Device01", "Device02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceHistory h;
        for (const char* step : c.steps) {
            // The text after the first character is the device number, so "r2" gives 2.
            const int n = QByteArray(step + 1).toInt();
            if (step[0] == '+')
                h.FindOrAddDevice(mac(n));
            else if (step[0] == '-')
                h.DeleteDevice(mac(n));
            else
                h.SetDeviceName(mac(n), "Kitchen", " ");
        }
        QStringList got;
        for (int i = 0; i < h.DeviceCount(); ++i)
            got << h.name(i);
        EXPECT_EQ(got, c.names);
    }
}

TEST_F(HistoryTest, LookupStampsLastSeenInEnglishWhateverTheLocale)
{
    // The default locale belongs to the whole process, so it is set back before the checks; a
    // stamp made with it would read differently here and in every later test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    now = at(3, 9, 8, 7); // "Mär" in German
    EXPECT_EQ(history.FindOrAddDevice(mac(1)), QStringLiteral("Device01"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(history.lastSeen(0), QStringLiteral("Mar 09 08:07"));

    history.SetNetworkId(mac(1), "Net");
    history.SetMaxTx(mac(1), 120);
    // Takes the device out of the queue, so the last check shows whether the second meeting puts
    // it back.
    EXPECT_EQ(history.NextNewDevice(), mac(1));
    now = at(12, 25, 23, 59);
    EXPECT_EQ(history.FindOrAddDevice(mac(1)), QStringLiteral("Device01"));
    EXPECT_EQ(history.DeviceCount(), 1);
    EXPECT_EQ(history.lastSeen(0), QStringLiteral("Dec 25 23:59"));
    EXPECT_EQ(history.networkId(0), QStringLiteral("Net"));
    EXPECT_EQ(history.maxTx(0), 120);
    // Meeting a known device renews only its stamp; name, network and rate stay as they were.
    EXPECT_FALSE(history.NextNewDevice().has_value()) << "a known device is not new again";
}

TEST_F(HistoryTest, NewDevicesAreHandedOutOnceInOrderOfAdding)
{
    tmp.write("devices.dat", goldenFile(0, reservedPattern(), 3, threeRecords()));
    history.LoadHistory(tmp.folder());
    meet(10);
    meet(11);
    // Adds mac(12) by renaming a device that is not listed. It is stored but not queued, so only 3
    // of the 4 additions are pending and the queue goes from mac(11) straight to mac(13).
    history.SetDeviceName(mac(12), "Renamed", "Net");
    meet(13);
    EXPECT_EQ(history.pendingNew(), 3);
    EXPECT_EQ(history.NextNewDevice(), mac(10));
    EXPECT_EQ(history.NextNewDevice(), mac(11));
    EXPECT_EQ(history.NextNewDevice(), mac(13));
    EXPECT_FALSE(history.NextNewDevice().has_value());
}

TEST_F(HistoryTest, DeletionsKeepPendingDevicesExact)
{
    meet(1);
    meet(2);
    meet(3);
    // Leaves mac(2) and mac(3) pending. Deleting mac(2) must take it off the queue without
    // skipping mac(3).
    EXPECT_EQ(history.NextNewDevice(), mac(1));
    history.DeleteDevice(mac(2)); // pending, deleted before it was handed out
    EXPECT_EQ(history.NextNewDevice(), mac(3));
    EXPECT_FALSE(history.NextNewDevice().has_value());

    meet(4);
    meet(5);
    // The table is mac(1), mac(3), mac(4), mac(5), with the last two pending. Once index 0 is gone
    // mac(4) moves from index 2 to 1, and a queue position left at 2 would hand out mac(5)
    // instead.
    history.DeleteDeviceAt(0); // an older record goes, the pending ones shift down
    EXPECT_EQ(history.NextNewDevice(), mac(4));
    history.DeleteDevice(mac(5));
    EXPECT_FALSE(history.NextNewDevice().has_value());
    EXPECT_EQ(history.pendingNew(), 0);
}

TEST_F(HistoryTest, RenameOfAnAbsentDeviceAddsItQuietly)
{
    meet(1);
    // Empties the queue first, so that the final check can only fail through the rename itself.
    history.NextNewDevice();
    history.DeleteDevice(mac(1));
    ASSERT_TRUE(history.SetDeviceName(mac(1), "Kitchen", "CurrentNet"));
    ASSERT_EQ(history.DeviceCount(), 1);
    const HistoryRecord& r = history.record(0);
    EXPECT_EQ(r.name.bytes(), "Kitchen");
    // For a device that has to be added, the third argument becomes its network. The stamp stays
    // empty because the device was named, not met.
    EXPECT_EQ(r.networkId.bytes(), "CurrentNet");
    EXPECT_TRUE(r.lastSeen.isEmpty());
    EXPECT_EQ(r.maxTx, 0);
    EXPECT_EQ(r.maxRx, 0);
    EXPECT_FALSE(history.NextNewDevice().has_value());
}

TEST_F(HistoryTest, AbsentMacsChangeNothing)
{
    meet(1);
    history.SetMaxTx(mac(1), 77);
    const QByteArray absent = mac(9);
    // The getters answer 0 for an unknown MAC, which cannot be told from a stored 0; FindDevice
    // gives -1 instead.
    EXPECT_EQ(history.GetMaxTx(absent), 0);
    EXPECT_EQ(history.GetMaxRx(absent), 0);
    EXPECT_EQ(history.SetMaxTx(absent, 5), -1);
    EXPECT_EQ(history.SetMaxRx(absent, 5), -1);
    EXPECT_EQ(history.FindDevice(absent), -1);
    EXPECT_EQ(history.FindDevice("00b052000001"), -1) << "MACs compare exactly";
    history.SetNetworkId(absent, "x");
    history.SetFirmwareVersion(absent, "x");
    history.SetLocation(absent, "x");
    // An empty MAC is treated like any other that is not listed and must not match the stored
    // record.
    history.SetFirmwareVersion("", "x");
    history.DeleteDevice(absent);
    // With one device stored, index 1 is just past the end and refused, as is a negative one.
    EXPECT_FALSE(history.DeleteDeviceAt(1));
    EXPECT_FALSE(history.DeleteDeviceAt(-1));
    EXPECT_EQ(history.DeviceCount(), 1);
    EXPECT_EQ(history.GetMaxTx(mac(1)), 77);
    EXPECT_TRUE(history.record(0).firmwareVersion.isEmpty());
}

TEST_F(HistoryTest, DeletingTheFirstOfThreeKeepsTheOrder)
{
    meet(1);
    meet(2);
    meet(3);
    ASSERT_TRUE(history.DeleteDeviceAt(0));
    EXPECT_EQ(names(), (QStringList{"Device02", "Device03"}));
    // mac(3) moves from index 2 to 1, so an index kept from before a deletion no longer names the
    // same device.
    EXPECT_EQ(history.FindDevice(mac(3)), 1);
    history.DeleteDevice(mac(3));
    EXPECT_EQ(names(), (QStringList{"Device02"}));
}

TEST_F(HistoryTest, LongTextsAreCutKeepingTheTerminator)
{
    meet(1);
    // Each text is cut to its field less the closing zero: 40 characters become 31, 80 become 65,
    // the location keeps 15 and the 33 of the name become 31.
    history.SetNetworkId(mac(1), QByteArray(40, 'n'));
    history.SetFirmwareVersion(mac(1), QByteArray(80, 'v'));
    history.SetLocation(mac(1), "RemoteButMuchTooLong");
    history.SetDeviceName(mac(1), QByteArray(33, 'k'), " ");
    EXPECT_EQ(history.networkId(0).size(), 31);
    EXPECT_EQ(history.firmwareVersion(0).size(), 65);
    EXPECT_EQ(history.location(0), QStringLiteral("RemoteButMuchTo"));
    EXPECT_EQ(history.name(0).size(), 31);
}

TEST_F(HistoryTest, AFullTableNamesTheHundredAndFirstDeviceWithoutStoringIt)
{
    // Eight fixed characters and four digits again give 12, which allows 100 different MACs.
    for (int n = 1; n <= 100; ++n)
        history.FindOrAddDevice(QByteArray("00B05201") + QByteArray::number(n).rightJustified(4, '0'));
    EXPECT_EQ(history.name(99), QStringLiteral("Device100"));
    // Empties the queue of the hundred stored devices, so that a value found later could only be
    // the device that did not fit.
    while (history.NextNewDevice()) {
    }

    // The caller still gets a usable name, the count of 100 plus one, but the device is neither
    // stored nor queued.
    const QString name = history.FindOrAddDevice("00B0520FFFFF");
    EXPECT_EQ(name, QStringLiteral("Device101"));
    EXPECT_EQ(history.DeviceCount(), 100);
    EXPECT_EQ(history.FindDevice("00B0520FFFFF"), -1);
    EXPECT_FALSE(history.NextNewDevice().has_value());
    // A rename would have to add the unknown device, and with the table full it reports failure
    // and changes nothing.
    EXPECT_FALSE(history.SetDeviceName("00B0520FFFFE", "Kitchen", " "));
    EXPECT_EQ(history.DeviceCount(), 100);

    ASSERT_TRUE(history.SaveHistory(tmp.folder()));
    EXPECT_EQ(tmp.read("devices.dat").size(), 436 + 212 * 100);
}

} // namespace

TEST_F(HistoryTest, LookupsFindTheFirstRecordOfAMacAfterDeletionsAndLoads)
{
    // A file may hold one MAC twice; every lookup answers with the first of them.
    std::vector<GoldenRecord> records = threeRecords();
    // Gives the last two records one MAC. They are told apart by maxRx: 99 in the first,
    // 2147483647 in the second.
    records[2].mac = records[1].mac;
    const QString path = tmp.path(QStringLiteral("dup.dat"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(goldenFile(1, reservedPattern(), 3, records));
    f.close();
    ASSERT_TRUE(history.LoadHistory(path));

    const QByteArray twice = records[1].mac;
    EXPECT_EQ(history.FindDevice(twice), 1);
    EXPECT_EQ(history.GetMaxRx(twice), 99);
    // Moves the pair from indexes 1 and 2 to 0 and 1. Lookups must follow the shift and still find
    // the copy with 99.
    ASSERT_TRUE(history.DeleteDeviceAt(0));
    EXPECT_EQ(history.FindDevice(twice), 0);
    EXPECT_EQ(history.GetMaxRx(twice), 99) << "the second copy must not answer for the first";
    // Deletes just one record, the first match, so the second copy now answers for the MAC.
    history.DeleteDevice(twice);
    EXPECT_EQ(history.FindDevice(twice), 0);
    EXPECT_EQ(history.GetMaxRx(twice), 2147483647);

    // Loading again replaces the whole table. The lookups must go by the file's positions, with
    // nothing left from the deletions above.
    ASSERT_TRUE(history.LoadHistory(path));
    EXPECT_EQ(history.FindDevice(records[0].mac), 0);
    EXPECT_EQ(history.FindDevice(twice), 1);
}
