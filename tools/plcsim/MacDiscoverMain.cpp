// MACDiscover.exe stand-in: names the local device and the host adapter that reaches it.

#include "NetworkFile.h"
#include "ToolSupport.h"

#include <QCoreApplication>

using namespace plcsim;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString tool = QStringLiteral("MACDiscover.exe");
    const QString output = QStringLiteral("macdiscover.tmp");

    QString error;
    QByteArray answer = "E\n";
    const auto network = NetworkFile(NetworkFile::defaultPath()).read(&error);
    if (!network) {
        complain(tool, error);
    } else {
        if (network->hangs(tool))
            hangUntilKilled();
        const int adapter = network->localAdapter();
        QString why;
        const QString local = network->deviceBehindAdapter(adapter, nowMs(), &why);
        const bool silent =
            !local.isEmpty() &&
            network->device(network->deviceIndex(local)).value(QStringLiteral("silent")).toBool();
        if (!local.isEmpty() && !silent)
            answer = local.toLatin1() + '\n' + QByteArray::number(adapter) + '\n';
    }
    if (!writeOutput(output, answer, &error)) {
        complain(tool, error);
        return 1;
    }
    return network ? 0 : 1;
}
