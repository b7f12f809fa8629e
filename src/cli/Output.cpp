/*
 * Writes data to stdout and messages to stderr, and builds the text that goes there: tables, JSON,
 * escaped strings and ISO times. printOut() and printErr() pass on what they are given, so text
 * from a device or a file has to go through terminalText() or terminalMessage() before it reaches
 * them; table() does this for its own rows. The public time functions all format through
 * isoWithOffset(), which keeps their output in one shape.
 */
#include "cli/Output.h"

#include "bridge/LeadingNumber.h"
#include "cli/TerminalIo.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cstdio>

namespace Cli {

QString exitCodesHelp()
{
    return QStringLiteral(
        "Exit codes:\n"
        "  0  done\n"
        "  1  at least one device did not take the command or did not answer\n"
        "  2  usage error (bad MAC, name, network ID, port), or a confirmation refused\n"
        "  3  no adapter found\n"
        "  4  tools missing or not startable\n"
        "  5  another copy of the utility holds the lock\n"
        "  6  mqtt: the broker refused the login (user name, password, client id)\n"
        "  7  mqtt: TLS failed (broker certificate not trusted, client certificate refused)\n"
        "  8  mqtt: the broker cannot be reached at the start\n"
        "  129, 130, 143  stopped by SIGHUP, SIGINT or SIGTERM (128 + the signal's number)\n"
        "                 before the command was done; a list --watch ends with 0\n"
        "check has its own: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.\n");
}

void printOut(const QByteArray& bytes)
{
    // Written by length, so a zero byte does not cut the data short. The flush matters when stdout
    // is a pipe, where output is otherwise held back until a buffer fills.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void printErr(const QString& text)
{
    // Messages use the encoding of the user's locale, unlike the tables, which are always UTF-8.
    QByteArray bytes = text.toLocal8Bit();
    if (!bytes.endsWith('\n'))
        bytes += '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

bool stdoutIsTerminal()
{
    return TerminalIo::isTerminal(TerminalIo::Handle::Output);
}

bool useColour()
{
    // A NO_COLOR that is set but empty counts as not set.
    return stdoutIsTerminal() && qEnvironmentVariableIsEmpty("NO_COLOR");
}

QString terminalMessage(const QString& text)
{
    // Split first, because terminalText() would escape the line breaks along with the other
    // control characters.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = terminalText(line);
    return lines.join(QLatin1Char('\n'));
}

QString terminalText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ESC and the C1 range can start terminal control sequences, so neither may pass as it is.
        // A tab becomes \x09 and 0x9b becomes \x9b. Backslashes are left alone, so the result is
        // for reading and cannot be turned back into the original.
        if (u == 0x1b)
            out += QStringLiteral("\\e");
        else if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QByteArray table(const QStringList& headers, const QList<QStringList>& texts)
{
    // Escaped before the widths are measured: a tab is one character in the source but takes four
    // as \x09, and the columns would no longer line up.
    QList<QStringList> rows;
    for (const QStringList& r : texts) {
        QStringList shown;
        for (const QString& c : r)
            shown << terminalText(c);
        rows << shown;
    }
    QList<qsizetype> widths;
    for (const QString& h : headers)
        widths << h.size();
    for (const QStringList& r : rows)
        for (qsizetype c = 0; c < r.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], r.at(c).size());
    // Pads every cell but the last and adds two blanks between columns. Each padded cell looks up
    // a width, so a row needs a header for all its cells except the last.
    const auto line = [&widths](const QStringList& cells) {
        QString out;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c + 1 == cells.size())
                out += cells.at(c);
            else
                out += cells.at(c).leftJustified(widths.at(c)) + QStringLiteral("  ");
        }
        return out.trimmed() + QLatin1Char('\n');
    };
    QString text = line(headers);
    if (useColour())
        text = QStringLiteral("\x1b[1m") + text.chopped(1) + QStringLiteral("\x1b[0m\n");
    for (const QStringList& r : rows)
        text += line(r);
    return text.toUtf8();
}

QByteArray jsonText(const QJsonObject& object, bool oneLine)
{
    QByteArray text =
        QJsonDocument(object).toJson(oneLine ? QJsonDocument::Compact : QJsonDocument::Indented);
    // Qt ends indented JSON with a line break but not the compact form; the test gives both
    // exactly one.
    if (!text.endsWith('\n'))
        text += '\n';
    return text;
}

const QStringList& powerlineModeNames()
{
    static const QStringList names{QStringLiteral("auto"), QStringLiteral("zeph60-only"),
                                   QStringLiteral("mixed")};
    return names;
}

int rateMbps(const QString& text)
{
    // Text without a leading number gives 0, the same as a real rate of 0.
    return readRate(text.toLatin1()).value_or(0);
}

namespace {

// ISO 8601 with the offset written out, also for UTC ("+00:00" rather than "Z").
QString isoWithOffset(const QDateTime& local)
{
    const int offset = local.offsetFromUtc();
    // The sign is handled apart because division and remainder of a negative number would both be
    // negative: -12600 s becomes 210 minutes and is written "-03:30".
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString isoNow()
{
    return isoWithOffset(QDateTime::currentDateTime());
}

QString isoTime(qint64 secs)
{
    return isoWithOffset(QDateTime::fromSecsSinceEpoch(secs));
}

QString isoFromStamp(const QString& stamp)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The stamp has no year, so this year is tried first and then the last: "Dec 21 11:40" read in
    // January would lie ahead, so it is taken as last year's.
    for (int year : {now.date().year(), now.date().year() - 1}) {
        const QString withYear = QString::number(year) + QLatin1Char(' ') + stamp;
        // The C locale has the English month names the stamps use, whatever language the user has
        // set.
        QDateTime t = QLocale::c().toDateTime(withYear, QStringLiteral("yyyy MMM dd HH:mm"));
        if (!t.isValid())
            return {};
        // A stamp later than now was made last year.
        if (t <= now.addSecs(60))
            return isoWithOffset(t);
    }
    return {};
}

} // namespace Cli
