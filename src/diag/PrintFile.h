#pragma once
// Hands a text file to the system's print command, without waiting for it.

#include <QString>

// Starts `program <path>` detached in workingDir; false when it could not be started (no print
// command on this system). Never goes through a shell.
bool PrintFileDetached(const QString& path, const QString& workingDir,
                       const QString& program = QStringLiteral("lp"));
