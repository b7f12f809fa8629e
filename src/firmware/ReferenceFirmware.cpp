/*
 * Decides whether the firmware image delivered with the program is the expected one, and keeps the
 * list of devices that may need it. checkReferenceImage picks a name from the Firmware folder,
 * hashes that file and writes the outcome into AppState. The candidate functions share
 * state.upgradeCandidates, keyed by MAC: entries are recorded, queried for the kind of prompt they
 * call for, and switched through their pending flag.
 */
#include "firmware/ReferenceFirmware.h"

#include "ProductSettings.h"
#include "bridge/AppFolder.h"
#include "bridge/Prompter.h"
#include "state/AppState.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <new>

namespace ReferenceFirmware {

QByteArrayView ReferenceFirmwareVersion()
{
    return QByteArrayView(ProductSettings::kReferenceFirmwareVersion);
}

QByteArrayView ExpectedImageDigest()
{
    return QByteArrayView(ProductSettings::kExpectedImageDigest);
}

bool differsFromReference(QByteArrayView version)
{
    // No order between versions is worked out, so an older and a newer version both count as
    // different.
    return version != ReferenceFirmwareVersion();
}

int MarkUpgradeCandidate(AppState& state, QByteArrayView mac, QByteArrayView location, std::uint8_t pending)
{
    for (UpgradeCandidate& c : state.upgradeCandidates) {
        if (c.mac.view() == mac) {
            c.location = location;
            return 1;
        }
    }
    // Running out of memory while adding becomes the return value 0; other exceptions still pass
    // through.
    try {
        UpgradeCandidate c;
        c.mac = mac;
        c.location = location;
        c.pending = pending;
        state.upgradeCandidates.push_front(c);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int PendingUpgradeKind(const AppState& state)
{
    bool remote = false;
    for (const UpgradeCandidate& c : state.upgradeCandidates) {
        if (!c.pending)
            continue;
        if (c.location.view() == QByteArrayView(kLocal))
            return 1;
        // Keep looking: a later pending local entry outranks this one, so a pending remote
        // followed by a pending local gives 1, not 2.
        remote = true;
    }
    return remote ? 2 : 0;
}

void SetUpgradePending(AppState& state, QByteArrayView mac, std::uint8_t value)
{
    for (UpgradeCandidate& c : state.upgradeCandidates) {
        if (c.mac.view() == mac) {
            c.pending = value;
            return;
        }
    }
}

QByteArray fileDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    char piece[1024];
    for (;;) {
        // A 2500-byte file arrives as 1024, 1024 and 452 bytes, then 0. An empty file gives the
        // digest of no data, still 32 digits, so an empty result means failure only.
        const qint64 n = f.read(piece, sizeof piece);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        md5.addData(QByteArrayView(piece, n));
    }
    return md5.result().toHex();
}

namespace {

// The platform lists "." and ".." first, then the entries by name; the first name that does not
// begin with "." ends the walk, and the last name taken is the image.
QString imageName(const QDir& firmware)
{
    if (!firmware.exists())
        return {};
    QStringList names{QStringLiteral("."), QStringLiteral("..")};
    names +=
        firmware.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QString taken;
    for (const QString& name : names) {
        taken = name;
        if (!name.startsWith(QLatin1Char('.')))
            break;
    }
    return taken;
}

} // namespace

void checkReferenceImage(const AppFolder& folder, AppState& state, Prompter& prompter)
{
    state.referenceImagePath = folder.root();
    state.referenceImageName.clear();

    const QString name = imageName(QDir(folder.path(QStringLiteral("Firmware"))));
    // A folder without entries yields "..", which is shorter than 3 characters, and is handled
    // like a missing folder, which yields an empty name.
    if (name.size() < 3) {
        state.referenceImageValid = 0;
        return;
    }
    state.referenceImageName = name;
    state.referenceImagePath = folder.path(QStringLiteral("Firmware/") + name);

    const QByteArray digest = fileDigest(state.referenceImagePath);
    if (digest.isEmpty())
        prompter.tell(QStringLiteral("Get an Exception!Please check the firmware file exist!"));
    // Only 0 is written to the flag in this function; a matching digest leaves it as it was.
    if (digest != ExpectedImageDigest())
        state.referenceImageValid = 0;
}

} // namespace ReferenceFirmware
