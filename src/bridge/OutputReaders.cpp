#include "bridge/OutputReaders.h"

#include "bridge/AppFolder.h"
#include "bridge/MacString.h"
#include "bridge/Prompter.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace OutputReaders {

namespace {

// Reads like fgets with a buffer of max + 1: at most max characters, through the line feed.
// A NUL ends the text of that piece. False at end of file.
bool readPiece(QFile& f, int max, QByteArray& out)
{
    out.resize(max + 1);
    const qint64 n = f.readLine(out.data(), max + 1);
    if (n <= 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<qsizetype>(std::strlen(out.constData())));
    return true;
}

// Cuts text held in memory into the pieces readPiece reads from a file.
class PieceCutter
{
public:
    explicit PieceCutter(const QByteArray& text) : m_text(text) {}

    bool next(int max, QByteArrayView& piece)
    {
        if (m_pos >= m_text.size())
            return false;
        const char* start = m_text.constData() + m_pos;
        const auto room = static_cast<size_t>(std::min<qsizetype>(m_text.size() - m_pos, max));
        const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', room));
        const qsizetype length = lineFeed ? lineFeed - start + 1 : static_cast<qsizetype>(room);
        m_pos += length;
        const auto* nul = static_cast<const char*>(std::memchr(start, '\0', static_cast<size_t>(length)));
        piece = QByteArrayView(start, nul ? nul - start : length);
        return true;
    }

private:
    const QByteArray& m_text;
    qsizetype m_pos = 0;
};

const char kListKeys[5][32] = {
    "PLC_CONNECTION_MAC_ADDR=", "PLC_CONNECTION_NET_ID_STR=", "PLC_CONNECTION_BR_STATE=",
    "PLC_CONNECTION_PHY_TX_XPUT=", "PLC_CONNECTION_PHY_RX_XPUT="};

} // namespace

bool readKeyValue(QByteArrayView key, QByteArray& dest, const QString& file, Prompter& prompter, int lineMax)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        prompter.tell(QStringLiteral("Can't Open configuration file"));
        return false;
    }
    QByteArray line;
    while (readPiece(f, lineMax, line)) {
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.startsWith(key)) {
            dest = line.mid(key.size());
            return true;
        }
    }
    dest.clear();
    return true;
}

ResponseText::ResponseText(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    m_exists = true;
    // Never more than the bound in memory: one byte past it tells a longer answer, which is read
    // as no answer at all.
    m_bytes = f.read(kAnswerMax + 1);
    if (m_bytes.size() > kAnswerMax) {
        m_bytes.clear();
        m_bytes.squeeze();
        m_tooLong = true;
    }
}

ResponseText ResponseText::fromBytes(QByteArray bytes)
{
    ResponseText r;
    r.m_bytes = std::move(bytes);
    r.m_exists = true;
    return r;
}

bool readKeyValue(QByteArrayView key, QByteArray& dest, const ResponseText& response, Prompter& prompter,
                  int lineMax)
{
    if (!response.exists()) {
        prompter.tell(QStringLiteral("Can't Open configuration file"));
        return false;
    }
    PieceCutter cutter(response.bytes());
    QByteArrayView line;
    while (cutter.next(lineMax, line)) {
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.startsWith(key)) {
            dest = line.sliced(key.size()).toByteArray();
            return true;
        }
    }
    dest.clear();
    return true;
}

bool firstLineBegins(QByteArrayView text, const ResponseText& response)
{
    if (!response.exists())
        return false;
    PieceCutter cutter(response.bytes());
    QByteArrayView line;
    return cutter.next(14, line) && line.startsWith(text);
}

bool firstLineBegins(QByteArrayView text, const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray line;
    if (!readPiece(f, 14, line))
        return false;
    return line.startsWith(text);
}

bool fileExists(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly);
}

void applyStaleFileRule(const AppFolder& folder)
{
    const QString path = folder.resource(QStringLiteral("macdiscover.tmp"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray line;
    readPiece(f, 63, line);
    f.close();
    if (!line.startsWith("00"))
        QFile::remove(path);
}

MacDiscoverAnswer readMacDiscover(const AppFolder& folder)
{
    MacDiscoverAnswer a;
    QFile f(folder.resource(QStringLiteral("macdiscover.tmp")));
    if (!f.open(QIODevice::ReadOnly))
        return a;
    a.kind = MacDiscoverAnswer::Kind::NoAdapter;
    QByteArray line1;
    if (!readPiece(f, 255, line1) || line1 == "E\n")
        return a;
    QByteArray line2;
    readPiece(f, 255, line2);
    const QByteArray mac = line1.left(12);
    if (!isValidMacString(mac) || line2.isEmpty() || line2[0] < '0' || line2[0] > '9')
        return a;
    a.kind = MacDiscoverAnswer::Kind::Adapter;
    a.mac = mac;
    a.adapterIndex = line2[0] - '0';
    return a;
}

std::optional<QByteArray> QuotedItemCursor::next()
{
    if (m_done || m_pos >= m_list.size())
        return std::nullopt;
    const qsizetype open = m_list.indexOf('\'', m_pos);
    if (open < 0) {
        m_done = true;
        return std::nullopt;
    }
    const qsizetype close = m_list.indexOf('\'', open + 1);
    if (close < 0) {
        m_done = true;
        return std::nullopt;
    }
    m_pos = close + 1;
    return m_list.mid(open + 1, close - open - 1);
}

namespace {

// Lists are read whole: a long list cut at the key-line limit would drop devices.
constexpr int kListLineMax = 1 << 20;

int walkConnectionTable(const QByteArray (&lists)[5], const ConnectionVisitor& visit)
{
    std::optional<QuotedItemCursor> cursors[5];
    for (int i = 0; i < 5; ++i)
        cursors[i].emplace(lists[i]);

    int count = 0;
    for (;;) {
        std::optional<QByteArray> items[5];
        for (int i = 0; i < 5; ++i) {
            items[i] = cursors[i]->next();
            if (!items[i])
                return count;
        }
        if (!isValidMacString(*items[0]))
            continue;
        visit(ConnectionEntry{*items[0], *items[1], *items[2], *items[3], *items[4]});
        ++count;
    }
}

} // namespace

int readConnectionTable(const QString& file, const ConnectionVisitor& visit, Prompter& prompter)
{
    // Read once and cut in memory: a file read piece by piece would take a list-sized buffer for
    // every line, five times over.
    return readConnectionTable(ResponseText(file), visit, prompter);
}

int readConnectionTable(const ResponseText& response, const ConnectionVisitor& visit, Prompter& prompter)
{
    QByteArray lists[5];
    if (!response.exists()) {
        // Each list read tells of the missing file, as reading them one by one does.
        for (int i = 0; i < 5; ++i)
            readKeyValue(QByteArrayView(kListKeys[i]), lists[i], response, prompter, kListLineMax);
        return walkConnectionTable(lists, visit);
    }
    // One pass for the five keys, each taking its first line as readKeyValue would: the lists
    // are most of an answer, and a pass per key was a large share of reading one.
    int left = 5;
    bool found[5] = {};
    PieceCutter cutter(response.bytes());
    QByteArrayView line;
    while (left > 0 && cutter.next(kListLineMax, line)) {
        if (line.endsWith('\n'))
            line.chop(1);
        for (int i = 0; i < 5; ++i) {
            const QByteArrayView key(kListKeys[i]);
            if (!found[i] && line.startsWith(key)) {
                lists[i] = line.sliced(key.size()).toByteArray();
                found[i] = true;
                --left;
                break;
            }
        }
    }
    return walkConnectionTable(lists, visit);
}

} // namespace OutputReaders
