/*
 * Starts a print program on one file as a process that outlives the call.
 */
#include "diag/PrintFile.h"

#include <QProcess>

bool PrintFileDetached(const QString& path, const QString& workingDir, const QString& program)
{
    QProcess process;
    process.setProgram(program);
    // The path is one argument, so spaces need no quoting.
    process.setArguments({path});
    process.setWorkingDirectory(workingDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}
