#pragma once
// Firmware availability: the reference image delivered with the program, its check at start, and
// the list of devices whose firmware differs from it.

#include <QByteArrayView>
#include <QString>

#include <cstdint>

class AppFolder;
class Prompter;
struct AppState;

namespace ReferenceFirmware {

// The version the reference image installs; other versions are compared with it exactly.
QByteArrayView ReferenceFirmwareVersion();
// MD5 of the reference image, 32 lower-case hexadecimal digits.
QByteArrayView ExpectedImageDigest();

// True when a reported version is not the reference one (an empty value differs too).
bool differsFromReference(QByteArrayView version);

inline constexpr char kLocal[] = "Local";
inline constexpr char kRemote[] = "Remote";

// Records a device (location "Local" or "Remote"). A listed MAC only gets the new location; its
// pending flag stays. New entries go to the front. Returns 1, or 0 when nothing could be recorded.
int MarkUpgradeCandidate(AppState& state, QByteArrayView mac, QByteArrayView location, std::uint8_t pending);
// 1 when a "Local" entry is pending, else 2 when any other entry is pending, else 0.
int PendingUpgradeKind(const AppState& state);
// Sets pending of the first entry with that MAC; nothing when there is none.
void SetUpgradePending(AppState& state, QByteArrayView mac, std::uint8_t value);

// MD5 of a whole file as 32 lower-case hexadecimal digits; empty when it cannot be opened or read.
QByteArray fileDigest(const QString& path);

// Looks for the image in the Firmware folder and compares its digest: fills referenceImagePath,
// referenceImageName and referenceImageValid. An image that cannot be read is reported once.
void checkReferenceImage(const AppFolder& folder, AppState& state, Prompter& prompter);

} // namespace ReferenceFirmware
