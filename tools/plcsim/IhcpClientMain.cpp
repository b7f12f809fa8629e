// ihcp_client.exe stand-in: executes one request file against one device of the simulated network
// and writes the device's answer.
//   ihcp_client.exe REQUEST -i INDEX [-o OUTPUT]

#include "NetworkFile.h"
#include "Request.h"
#include "ToolSupport.h"

#include <QCoreApplication>
#include <QFile>

using namespace plcsim;

namespace {

const QString kTool = QStringLiteral("ihcp_client.exe");

struct Arguments
{
    QString request;
    QString adapter;
    QString output = QStringLiteral("ihcp_client.tmp");
};

bool parseArguments(const QStringList& args, Arguments* parsed, QString* error)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("-i") || a == QLatin1String("-o")) {
            if (i + 1 >= args.size()) {
                *error = a + QStringLiteral(" needs a value");
                return false;
            }
            (a == QLatin1String("-i") ? parsed->adapter : parsed->output) = args.at(++i);
        } else if (parsed->request.isEmpty()) {
            parsed->request = a;
        } else {
            *error = QStringLiteral("unexpected argument ") + a;
            return false;
        }
    }
    if (parsed->request.isEmpty() || parsed->adapter.isEmpty()) {
        *error = QStringLiteral("usage: ihcp_client.exe REQUEST -i INDEX [-o OUTPUT]");
        return false;
    }
    return true;
}

// What the device answers; `answered` false means it stays silent and no file is written.
struct Answer
{
    bool answered = true;
    QString status;
    KeyValues values;
};

Answer refuse(const QString& why)
{
    complain(kTool, why);
    return {true, QStringLiteral("2 ") + why, {}};
}

bool flag(const Network& network, const QString& mac, const char* name)
{
    return network.device(network.deviceIndex(mac)).value(QLatin1String(name)).toBool();
}

// Runs on the current state: under the network file's lock when it may change it.
Answer execute(Network& network, const Request& request, int adapter, bool* changed)
{
    const qint64 now = nowMs();
    QString why;
    const QString local = network.deviceBehindAdapter(adapter, now, &why);
    if (local.isEmpty())
        return refuse(why);
    if (flag(network, local, "silent"))
        return {false, {}, {}};
    if (!network.reaches(request.mac, now))
        return refuse(QStringLiteral("device %1 is not reachable").arg(request.mac));
    if (flag(network, request.mac, "silent"))
        return {false, {}, {}};
    const QString password = network.device(network.deviceIndex(request.mac))
                                 .value(QStringLiteral("password"))
                                 .toString(QStringLiteral("HomeMeshNet"));
    if (request.password != password)
        return refuse(QStringLiteral("wrong password for device %1").arg(request.mac));
    if (flag(network, request.mac, "refuse"))
        return refuse(QStringLiteral("device %1 refused the request").arg(request.mac));

    QString error;
    if (request.method == Request::Method::Get) {
        if (request.keys.isEmpty())
            return {true, QStringLiteral("INFO"), network.dump(request.mac, now)};
        const Network before = network;
        auto values = network.get(request.mac, request.keys, now, &error);
        if (!values)
            return refuse(error);
        *changed = network.root() != before.root();
        return {true, QStringLiteral("INFO"), *values};
    }
    QString status;
    if (!network.post(request.mac, request.lines, now, &status, &error))
        return refuse(error);
    *changed = true;
    return {true, status, {}};
}

int finish(const QString& output, const Answer& answer)
{
    if (!answer.answered)
        return 1;
    QString error;
    if (!writeOutput(output, responseText(answer.status, answer.values), &error)) {
        complain(kTool, error);
        return 1;
    }
    return answer.status.startsWith(QLatin1String("2")) ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Arguments args;
    QString error;
    if (!parseArguments(app.arguments(), &args, &error)) {
        finish(args.output, refuse(error));
        return 2;
    }

    NetworkFile file(NetworkFile::defaultPath());
    const auto snapshot = file.read(&error);
    if (!snapshot)
        return finish(args.output, refuse(error));
    if (snapshot->hangs(kTool))
        hangUntilKilled();

    QFile requestFile(args.request);
    if (!requestFile.open(QIODevice::ReadOnly))
        return finish(args.output,
                      refuse(QStringLiteral("cannot read the request file %1").arg(args.request)));
    const auto request = parseRequest(requestFile.readAll(), &error);
    if (!request)
        return finish(args.output, refuse(error));

    bool digit = false;
    const int adapter = args.adapter.toInt(&digit);
    if (!digit || args.adapter.size() != 1)
        return finish(args.output,
                      refuse(QStringLiteral("adapter index %1 is not a single digit").arg(args.adapter)));

    // The device takes its time before it answers; the network file stays unlocked meanwhile.
    int latencyMs = 0;
    if (const int target = snapshot->deviceIndex(request->mac); target >= 0)
        latencyMs = snapshot->device(target).value(QStringLiteral("latencyMs")).toInt(0);
    sleepMs(latencyMs);

    // A GET that changes nothing needs no lock: the file is only ever replaced whole, so a plain read
    // sees one version. Without a wait, or when the file has not changed during it, the snapshot is
    // that read.
    if (request->method == Request::Method::Get) {
        std::optional<Network> current =
            latencyMs > 0 && !file.unchangedSinceRead() ? file.read(&error) : snapshot;
        if (!current)
            return finish(args.output, refuse(error));
        bool changed = false;
        const Answer answer = execute(*current, *request, adapter, &changed);
        if (!changed)
            return finish(args.output, answer);
        // A status poll moves an upload on: that one is a change, made under the lock below.
    }

    Answer answer;
    const bool ok = file.update(
        [&](Network& network) {
            bool changed = false;
            answer = execute(network, *request, adapter, &changed);
            return changed;
        },
        &error);
    if (!ok)
        return finish(args.output, refuse(error));
    return finish(args.output, answer);
}
