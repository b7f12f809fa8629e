/*
 * Turns the watch's status into a monitoring result. judge() sorts what it finds on each link into
 * critical, warning and quiet texts and gathers the performance data beside them; the worst of the
 * first two that is not empty sets the code, and line() joins the parts. Device names and failure
 * reasons go through statusText() first, so they cannot break the line's form.
 */
#include "watch/LinkCheck.h"

namespace LinkCheck {

namespace {

QString who(const LinkStatus& l)
{
    const QString mac = QString::fromLatin1(l.mac);
    return l.name.isEmpty() ? mac : QStringLiteral("%1 (%2)").arg(statusText(l.name), mac);
}

QString rates(const LinkStatus& l)
{
    return QStringLiteral("%1/%2 Mbps")
        .arg(l.tx ? QString::number(*l.tx) : QStringLiteral("-"),
             l.rx ? QString::number(*l.rx) : QStringLiteral("-"));
}

// A threshold not set gives an empty field, but its semicolon stays, so the later fields keep
// their places: 45;;30;0;200.
QString threshold(const std::optional<int>& v)
{
    return v ? QString::number(*v) : QString();
}

QString line(Code code, const QString& text, const QString& perf)
{
    QString out = QStringLiteral("ZEPH60 %1 - %2").arg(codeName(code), text);
    if (!perf.isEmpty())
        out += QStringLiteral(" | ") + perf;
    return out;
}

} // namespace

QString codeName(Code code)
{
    switch (code) {
    case Ok:
        return QStringLiteral("OK");
    case Warning:
        return QStringLiteral("WARNING");
    case Critical:
        return QStringLiteral("CRITICAL");
    case Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

QString statusText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('|'))
            out += QLatin1Char('/');
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            out += QLatin1Char(' ');
        else
            out += c;
    }
    return out;
}

Result judge(const WatchStatus& status, const Thresholds& t)
{
    QStringList critical;
    QStringList warning;
    QStringList quiet;
    QStringList perf;
    int answering = 0;
    int gone = 0;
    for (const LinkStatus& l : status.links) {
        // Gone and silent links stop here: their rates are those of their last answer and must not
        // be judged or reported as current.
        if (l.gone) {
            ++gone;
            critical << QStringLiteral("%1 gone").arg(who(l));
            continue;
        }
        if (!l.answered) {
            quiet << who(l);
            continue;
        }
        ++answering;
        const std::optional<int> w = l.weaker();
        // With rates 45/120, warning 60 and critical 30, the entry reads 45;60;30;0;200 and the
        // link becomes a warning. The tests below are strict, so a rate equal to a threshold
        // passes. A link with an unknown rate has no weaker one and gives no figure.
        if (w)
            perf << QStringLiteral("'%1'=%2;%3;%4;0;200")
                        .arg(QString::fromLatin1(l.mac))
                        .arg(*w)
                        .arg(threshold(t.warning), threshold(t.critical));
        if (w && t.critical && *w < *t.critical)
            critical << QStringLiteral("%1 below %2 Mbps: %3").arg(who(l)).arg(*t.critical).arg(rates(l));
        else if (w && t.warning && *w < *t.warning)
            warning << QStringLiteral("%1 below %2 Mbps: %3").arg(who(l)).arg(*t.warning).arg(rates(l));
        // Independent of the thresholds, so one link can add a rate text and a fading text. Fading
        // takes the place of the Data class text.
        if (l.fading)
            warning << QStringLiteral("%1 fading: %2, usually %3")
                           .arg(who(l), rates(l),
                                l.baseline ? QString::number(*l.baseline) : QStringLiteral("-"));
        else if (l.quality == LinkQuality::Class::Data)
            warning << QStringLiteral("%1 in the Data class: %2").arg(who(l), rates(l));
    }
    // Each prepend goes to the front, so devices ends up before gone.
    perf.prepend(QStringLiteral("gone=%1;;;0").arg(gone));
    perf.prepend(QStringLiteral("devices=%1;;;0").arg(answering));

    Result r;
    QStringList text = critical + warning;
    r.code = !critical.isEmpty() ? Critical : !warning.isEmpty() ? Warning : Ok;
    if (text.isEmpty())
        text << (answering == 0 ? QStringLiteral("no remote devices answer")
                                : QStringLiteral("%1 devices, every link fine").arg(answering));
    // Added after the code is set: a missed answer is named but does not raise the status until
    // the watch counts the device as gone.
    if (!quiet.isEmpty())
        text << QStringLiteral("no answer this pass from %1").arg(quiet.join(QStringLiteral(", ")));
    r.line = line(r.code, text.join(QStringLiteral("; ")), perf.join(QLatin1Char(' ')));
    return r;
}

Result adapterUnreadable(const QString& why)
{
    Result r;
    r.code = Critical;
    r.line = line(Critical, QStringLiteral("adapter unreadable: %1").arg(statusText(why)),
                  QStringLiteral("devices=0;;;0"));
    return r;
}

Result unknown(const QString& why)
{
    Result r;
    r.code = Unknown;
    r.line = line(Unknown, statusText(why), QString());
    return r;
}

} // namespace LinkCheck
