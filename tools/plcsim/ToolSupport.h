#pragma once
// Small helpers the three stand-in tools share: clock, sleeping, hanging on request, atomic output.

#include "Network.h"

#include <QByteArray>
#include <QString>

namespace plcsim {

qint64 nowMs();
void sleepMs(int ms);
// Never returns while the starting process lives; a tool told to hang stays until it is killed.
[[noreturn]] void hangUntilKilled();
// Writes the whole file under a temporary name and renames it, so a reader never sees half of it.
bool replaceFile(const QString& path, const QByteArray& content, QString* error);
// A tool's answer file, written like replaceFile.
bool writeOutput(const QString& path, const QByteArray& content, QString* error);
QByteArray responseText(const QString& statusLine, const KeyValues& values = {});
void complain(const QString& tool, const QString& message);

} // namespace plcsim
