#pragma once
// The working files an earlier run may leave behind, and the clean-up batch file: written with
// its two lines for the record, its two deletions done here directly.

#include <QStringList>

class AppFolder;

namespace WorkingFiles {

inline constexpr char kClearBat[] = "clear.bat";
inline constexpr char kClearBatText[] = "del *tmp\ndel resources\\*.cfg\n";

// Relative to the application folder, in the order they are removed at start.
QStringList startupRemovals();
// Removes the start-up files; a missing one is skipped.
void removeStartupFiles(const AppFolder& folder);
// Removes what a kill during the atomic save of the device history leaves beside it: the
// complete temporary "devices.dat." plus six random letters, our own regular file, no other.
void removeSaveLeftovers(const AppFolder& folder);
// Writes clear.bat fresh; false when it cannot be created.
bool writeClearBat(const AppFolder& folder);
// What clear.bat does: every file of the folder whose name ends in "tmp", and resources/*.cfg.
void runClearBat(const AppFolder& folder);

} // namespace WorkingFiles
