/*
 * Turns a benchmark case into a simulated network on disk and computes the reference times that
 * measured passes are compared with. prepareFolder writes the tools and plcsim.json; after a pass,
 * directLatenciesInListOrder reads the device numbers back from the MACs in AppState and asks
 * latencyOf for the same values again. That works because macOf and latencyOf depend on their
 * arguments alone, so nothing is stored between the two steps. The list it returns feeds
 * longestFirstLimit and wholeBatches, which only do arithmetic.
 */
#include "BenchNetwork.h"

#include "state/AppState.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <random>

namespace bench {

QString macOf(int n)
{
    // The number fills the last six hex digits, so device 26 becomes 02B05200001A;
    // directLatenciesInListOrder parses it from position 6.
    return QStringLiteral("02B052%1").arg(n, 6, 16, QLatin1Char('0')).toUpper();
}

int latencyOf(const Case& c, int device)
{
    if (c.latencyMs >= 0)
        return c.latencyMs;
    // mt19937 is the same sequence everywhere; the modulo keeps the mapping ours as well.
    std::mt19937 rng(c.seed);
    // Restarting from the seed and taking device + 1 draws makes the result independent of the
    // order of calls.
    std::uint32_t v = 0;
    for (int i = 0; i <= device; ++i)
        v = rng();
    // The remainder is 0 to 250, which gives 50 to 300 inclusive.
    return 50 + static_cast<int>(v % 251);
}

bool prepareFolder(const QString& rootPath, const Case& c, const QString& tools)
{
    const QString from = tools.isEmpty() ? QStringLiteral(ZEPH60_RESOURCES_DIR) : tools;
    const QDir root(rootPath);
    root.mkpath(QStringLiteral("resources"));
    for (const char* tool : {"MACDiscover.exe", "ihcp_client.exe", "plcsim", "device.bmp"}) {
        const QString source = QDir(from).filePath(QLatin1String(tool));
        const QString to = root.filePath(QStringLiteral("resources/") + QLatin1String(tool));
        if (!QFile::exists(source) && QLatin1String(tool) == QLatin1String("device.bmp"))
            continue;
        // QFile::copy does not overwrite, so a folder that already holds the tools makes this
        // fail.
        if (!QFile::copy(source, to))
            return false;
        QFile::setPermissions(to, QFile::permissions(source));
    }
    const QString local = macOf(0);
    QJsonArray devices{QJsonObject{{"mac", local}, {"latencyMs", latencyOf(c, 0)}}};
    QJsonArray links;
    const int direct = c.devices - c.relayed;
    // Devices 1 to direct link to the local one and the rest are dealt out over them in turn: with
    // 4 devices, 2 of them relayed, device 3 hangs off 1 and device 4 off 2.
    for (int i = 1; i <= c.devices; ++i) {
        devices.append(QJsonObject{{"mac", macOf(i)}, {"latencyMs", latencyOf(c, i)}});
        if (i <= direct)
            links.append(QJsonObject{{"a", local}, {"b", macOf(i)}, {"tx", 150}, {"rx", 140}});
        else
            links.append(QJsonObject{{"a", macOf(1 + (i - direct - 1) % std::max(direct, 1))},
                                     {"b", macOf(i)},
                                     {"tx", 100},
                                     {"rx", 90}});
    }
    const QJsonObject net{{"adapters", QJsonArray{QJsonObject{{"index", 0}, {"name", "eth0"}}}},
                          {"localAdapter", 0},
                          {"localDevice", local},
                          {"devices", devices},
                          {"links", links}};
    QFile f(root.filePath(QStringLiteral("resources/plcsim.json")));
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(net).toJson()) > 0;
}

std::vector<int> directLatenciesInListOrder(const Case& c, const AppState& state)
{
    std::vector<int> out;
    for (const DeviceRecord& d : state.devices) {
        if (d.direct != 1)
            continue;
        bool ok = false;
        const int n = d.mac.text().mid(6).toInt(&ok, 16);
        if (ok)
            out.push_back(latencyOf(c, n));
    }
    return out;
}

double longestFirstLimit(std::vector<int> latencies, int slots)
{
    std::sort(latencies.begin(), latencies.end(), std::greater<>());
    std::vector<double> freeAt(static_cast<size_t>(slots), 0.0);
    for (int l : latencies) {
        // The next latency goes to the slot that frees first: 300, 200, 100 on 2 slots gives 300
        // and 200 + 100, so the result is 300.
        auto earliest = std::min_element(freeAt.begin(), freeAt.end());
        *earliest += l;
    }
    return *std::max_element(freeAt.begin(), freeAt.end());
}

double wholeBatches(const std::vector<int>& latencies, int slots)
{
    double total = 0;
    for (size_t i = 0; i < latencies.size(); i += static_cast<size_t>(slots)) {
        // The last batch may be short, so its end is clamped: 100, 300, 200 on 2 slots gives 300 +
        // 200 = 500.
        const auto end = latencies.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(latencies.size(), i + static_cast<size_t>(slots)));
        total += *std::max_element(latencies.begin() + static_cast<std::ptrdiff_t>(i), end);
    }
    return total;
}

double median(std::vector<double> values)
{
    // An empty list has to leave here, as mid - 1 below would wrap around.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double ownCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

} // namespace bench
