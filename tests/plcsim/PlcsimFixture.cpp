/*
 * Runs the tools as child processes in a temporary directory and turns what they write into values
 * that tests can compare. SetUp stores a small network as net.json, and each process finds it
 * through an environment variable. A get or post builds a request text, which request() writes to
 * a file and hands to the client; readResponse() then parses the client's output file into a
 * status and key/value lines. Tests can change net.json between requests, as every run starts a
 * new process.
 */
#include "PlcsimFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

// The first line with the key wins. A missing key gives a marker instead of an empty string, so it
// differs from a key with an empty value.
QString Response::value(const QString& key) const
{
    for (const auto& [k, v] : lines)
        if (k == key)
            return v;
    return QStringLiteral("<missing>");
}

// Collects the single-quoted items of a value and ignores what stands between them. For 'AA','BB'
// the first quotes are at 0 and 3, giving AA, and the search goes on from 4. An unclosed quote
// ends the list, and a missing key gives an empty one.
QStringList Response::list(const QString& key) const
{
    QStringList items;
    const QString text = value(key);
    int pos = 0;
    while (true) {
        const int open = text.indexOf(QLatin1Char('\''), pos);
        const int close = open < 0 ? -1 : text.indexOf(QLatin1Char('\''), open + 1);
        if (close < 0)
            break;
        items << text.mid(open + 1, close - open - 1);
        pos = close + 1;
    }
    return items;
}

void PlcsimTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    writeNetwork(smallNetwork());
}

void PlcsimTest::writeNetwork(const QJsonObject& network)
{
    writeNetworkText(QJsonDocument(network).toJson());
}

void PlcsimTest::writeNetworkText(const QByteArray& text)
{
    writeFile(QStringLiteral("net.json"), text);
}

QJsonObject PlcsimTest::readNetwork() const
{
    // A missing or malformed file comes out as an empty object, not as a failure.
    return QJsonDocument::fromJson(readFile(QStringLiteral("net.json"))).object();
}

QByteArray PlcsimTest::readFile(const QString& name) const
{
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed assertion returns from this helper only; the calling code carries on.
void PlcsimTest::writeFile(const QString& name, const QByteArray& content) const
{
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The caller owns the returned process and must delete it.
QProcess* PlcsimTest::startTool(const QString& program, const QStringList& args)
{
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLCSIM_NETWORK"), networkPath());
    process->setProcessEnvironment(env);
    // Lets the tools use bare file names, such as those of the request and the output.
    process->setWorkingDirectory(m_dir.path());
    process->start(program, args);
    process->waitForStarted();
    return process;
}

ToolRun PlcsimTest::runTool(const QString& program, const QStringList& args, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QProcess* process = startTool(program, args);
    ToolRun run;
    run.finished = process->waitForFinished(timeoutMs);
    run.elapsedMs = timer.elapsed();
    if (!run.finished) {
        // The process must be gone before its output is collected and the object deleted. After a
        // timeout the exit code keeps its initial value.
        process->kill();
        process->waitForFinished();
    } else {
        run.exitCode = process->exitCode();
    }
    run.standardOutput = process->readAllStandardOutput();
    run.standardError = process->readAllStandardError();
    delete process;
    // Kept for tests that go through request(), which drops the returned run.
    m_lastRun = run;
    return run;
}

Response PlcsimTest::readResponse(const QString& name) const
{
    Response r;
    QFile f(path(name));
    if (!f.open(QIODevice::ReadOnly))
        return r;
    r.exists = true;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromLatin1(lines.at(i));
        if (i == 0) {
            r.status = line;
            continue;
        }
        if (line.isEmpty())
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Splits at the first equals sign, so A=b=c gives the value b=c. A line without one
        // becomes both key and value.
        r.lines << qMakePair(line.left(eq), line.mid(eq + 1));
    }
    return r;
}

Response PlcsimTest::request(const QByteArray& request, const QString& adapter)
{
    writeFile(QStringLiteral("req.cfg"), request);
    // An old output file would otherwise pass for the answer when the client writes none; now
    // exists stays false.
    QFile::remove(path(QStringLiteral("out.tmp")));
    runTool(QStringLiteral(PLCSIM_IHCP_CLIENT), {QStringLiteral("req.cfg"), QStringLiteral("-i"), adapter,
                                                 QStringLiteral("-o"), QStringLiteral("out.tmp")});
    return readResponse(QStringLiteral("out.tmp"));
}

Response PlcsimTest::get(const QString& mac, const QStringList& keys)
{
    QByteArray text = "GET " + mac.toLatin1() + "\n.PASSWORD=HomeMeshNet\n";
    for (const QString& k : keys)
        text += k.toLatin1() + '\n';
    return request(text);
}

Response PlcsimTest::post(const QString& mac, const QStringList& lines)
{
    QByteArray text = "POST " + mac.toLatin1() + "\n.PASSWORD=HomeMeshNet\n";
    for (const QString& l : lines)
        text += l.toLatin1() + '\n';
    return request(text);
}

// Local is linked to direct and foreign, and direct to relayed, so relayed is reached only through
// direct. Foreign belongs to another network. Rates are seen from end a.
QJsonObject PlcsimTest::smallNetwork()
{
    auto link = [](const QString& a, const QString& b, int tx, int rx) {
        return QJsonObject{{"a", a}, {"b", b}, {"tx", tx}, {"rx", rx}};
    };
    return QJsonObject{
        {"adapters",
         QJsonArray{QJsonObject{{"index", 0}, {"name", "lo"}}, QJsonObject{{"index", 3}, {"name", "eth1"}}}},
        {"localAdapter", 3},
        {"localDevice", kLocal},
        {"upload", QJsonObject{{"serveMs", 100}, {"triggerTimeoutMs", 3000}, {"progressPolls", 3}}},
        {"devices", QJsonArray{QJsonObject{{"mac", kLocal}}, QJsonObject{{"mac", kDirect}},
                               QJsonObject{{"mac", kRelayed}, {"VER", "tallow_qz20r_9010_v2 s2_2_3_cvs"}},
                               QJsonObject{{"mac", kForeign}, {"NET_ID_STR", "OtherNet"}}}},
        {"links", QJsonArray{link(kLocal, kDirect, 100, 90), link(kDirect, kRelayed, 60, 50),
                             link(kLocal, kForeign, 30, 20)}}};
}
