/*
 * Turns a link event into the words and fields that people and exports read. One table holds each
 * kind's key, title and problem flag, and the static lookups all draw on it, so they agree with
 * each other. text() is built from title() and figures(), toJson() from key() and title(), and
 * none of them changes the event.
 */
#include "rates/LinkEvent.h"

#include <QDateTime>
#include <QStringList>

namespace {

struct KindName
{
    LinkEvent::Kind kind;
    const char* key;
    const char* title;
    bool problem;
};

// A new kind needs a row here. The key is what fromKey() matches, so changing one makes text
// written under the old key come back as nullopt.
const KindName kNames[] = {
    {LinkEvent::Kind::DeviceGone, "device_gone", "Device gone", true},
    {LinkEvent::Kind::DeviceBack, "device_back", "Device back", false},
    {LinkEvent::Kind::AdapterUnreadable, "adapter_unreadable", "Adapter unreadable", true},
    {LinkEvent::Kind::AdapterBack, "adapter_back", "Adapter back", false},
    {LinkEvent::Kind::ClassDown, "class_down", "Quality class down", true},
    {LinkEvent::Kind::ClassUp, "class_up", "Quality class back up", false},
    {LinkEvent::Kind::Fading, "fading", "Link fading", true},
    {LinkEvent::Kind::Recovered, "recovered", "Link recovered", false},
    {LinkEvent::Kind::Joined, "joined", "New device joined", true},
};

const KindName& nameOf(LinkEvent::Kind kind)
{
    for (const KindName& n : kNames)
        if (n.kind == kind)
            return n;
    // A kind without a row gets the first one, so callers always have a valid reference but then
    // see "Device gone".
    return kNames[0];
}

} // namespace

QByteArray LinkEvent::key(Kind kind)
{
    return QByteArray(nameOf(kind).key);
}

std::optional<LinkEvent::Kind> LinkEvent::fromKey(QByteArrayView key)
{
    for (const KindName& n : kNames)
        if (key == n.key)
            return n.kind;
    return std::nullopt;
}

QString LinkEvent::title(Kind kind)
{
    return QString::fromLatin1(nameOf(kind).title);
}

bool LinkEvent::isProblem(Kind kind)
{
    return nameOf(kind).problem;
}

QString LinkEvent::figures() const
{
    QStringList parts;
    if (!detail.isEmpty())
        parts << detail;
    // Tests whether a rate is there, not its value: a rate of 0 is shown as 0. With tx 40 and no
    // rx the part reads "40/- Mbps".
    if (tx || rx)
        parts << QStringLiteral("%1/%2 Mbps")
                     .arg(tx ? QString::number(*tx) : QStringLiteral("-"),
                          rx ? QString::number(*rx) : QStringLiteral("-"));
    if (baseline)
        parts << QStringLiteral("usually %1").arg(*baseline);
    return parts.join(QStringLiteral(", "));
}

QString LinkEvent::text() const
{
    const QString who = mac.isEmpty()    ? QStringLiteral("The adapter")
                        : name.isEmpty() ? QString::fromLatin1(mac)
                                         : QStringLiteral("%1 (%2)").arg(name, QString::fromLatin1(mac));
    const QString what = title(kind);
    const QString f = figures();
    // The several-argument arg() fills all places in one pass, so a device name that itself
    // contains "%2" is kept as it stands.
    return f.isEmpty() ? QStringLiteral("%1: %2").arg(who, what)
                       : QStringLiteral("%1: %2, %3").arg(who, what, f);
}

QJsonObject LinkEvent::toJson() const
{
    // An absent rate becomes an explicit null, so the field is present in every event.
    const auto number = [](const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); };
    return QJsonObject{{QStringLiteral("time"), QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(Qt::ISODate)},
                       {QStringLiteral("mac"), QString::fromLatin1(mac)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("kind"), QString::fromLatin1(key(kind))},
                       {QStringLiteral("title"), title(kind)},
                       {QStringLiteral("tx"), number(tx)},
                       {QStringLiteral("rx"), number(rx)},
                       {QStringLiteral("baseline"), number(baseline)},
                       {QStringLiteral("detail"), detail}};
}
