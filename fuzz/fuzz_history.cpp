// devices.dat as any file: loading never yields more than 100 records, the save is the header
// and 212 bytes per record, and loading that save and saving again gives it back byte for byte.

#include "FuzzSupport.h"
#include "history/DeviceHistory.h"

#include <QFileInfo>

namespace {

// Compares two histories field by field, so a failure names the record that differs, which the
// byte comparison of the files cannot do. The counts are checked first; that makes index i valid
// in both.
void checkSame(const DeviceHistory& a, const DeviceHistory& b)
{
    FUZZ_CHECK(a.DeviceCount() == b.DeviceCount() && a.renameDone() == b.renameDone() &&
                   a.reservedBlock() == b.reservedBlock(),
               "reloaded header differs: %d / %d records", a.DeviceCount(), b.DeviceCount());
    for (int i = 0; i < a.DeviceCount(); ++i) {
        const HistoryRecord& x = a.record(i);
        const HistoryRecord& y = b.record(i);
        // The reserved fields are included, so a load or save that dropped their contents would
        // abort here.
        FUZZ_CHECK(x.reserved1 == y.reserved1 && x.mac == y.mac && x.name == y.name &&
                       x.networkId == y.networkId && x.reserved2 == y.reserved2 && x.lastSeen == y.lastSeen &&
                       x.firmwareVersion == y.firmwareVersion && x.maxTx == y.maxTx && x.maxRx == y.maxRx &&
                       x.location == y.location,
                   "record %d differs after the round trip", i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const AppFolder& folder = fuzz::scratchFolder();
    const QString given = folder.path(QStringLiteral("devices.dat"));
    const QString first = folder.path(QStringLiteral("first.dat"));
    const QString second = folder.path(QStringLiteral("second.dat"));
    fuzz::writeFile(given, input);

    DeviceHistory loaded;
    // The return value tells whether the file could be read, not whether its contents made sense:
    // empty or random bytes must give true as well.
    FUZZ_CHECK(loaded.LoadHistory(given), "a readable file counted as missing");
    FUZZ_CHECK(loaded.DeviceCount() >= 0 && loaded.DeviceCount() <= DeviceHistory::kCapacity, "%d records",
               loaded.DeviceCount());
    // Only records the file holds whole.
    FUZZ_CHECK(size >= static_cast<size_t>(DeviceHistory::kHeaderSize +
                                           loaded.DeviceCount() * DeviceHistory::kRecordSize) ||
                   loaded.DeviceCount() == 0,
               "%d records from %zu bytes", loaded.DeviceCount(), size);
    FUZZ_CHECK(loaded.SaveHistory(first), "save failed");
    const QByteArray saved = fuzz::readFile(first);
    FUZZ_CHECK(saved.size() == DeviceHistory::kHeaderSize + loaded.DeviceCount() * DeviceHistory::kRecordSize,
               "saved %lld bytes for %d records", static_cast<long long>(saved.size()), loaded.DeviceCount());
    // Any read bit for group or others fails, so saving has to restrict the permissions itself.
    FUZZ_CHECK((QFileInfo(first).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)) == 0,
               "the history is readable by others");

    // A fresh object, so nothing held by the first one can hide a field that was not saved.
    DeviceHistory reloaded;
    FUZZ_CHECK(reloaded.LoadHistory(first), "the saved history does not load");
    checkSame(loaded, reloaded);
    FUZZ_CHECK(reloaded.SaveHistory(second), "second save failed");
    // Compared with the first save, not with the input, which may end in a partial record that
    // loading leaves out.
    FUZZ_CHECK(fuzz::readFile(second) == saved, "the round trip changed the file");
    return 0;
}
