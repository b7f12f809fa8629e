#pragma once
// One thing the link watch noticed about the network, as the store keeps it: when, which device
// (with the name it had then), what happened and the figures that made it so.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

struct LinkEvent
{
    enum class Kind
    {
        DeviceGone,
        DeviceBack,
        AdapterUnreadable,
        AdapterBack,
        ClassDown,
        ClassUp,
        Fading,
        Recovered,
        Joined
    };
    static constexpr Kind kKinds[] = {Kind::DeviceGone,  Kind::DeviceBack, Kind::AdapterUnreadable,
                                      Kind::AdapterBack, Kind::ClassDown,  Kind::ClassUp,
                                      Kind::Fading,      Kind::Recovered,  Kind::Joined};

    qint64 id = 0;   // given by the store
    qint64 time = 0; // seconds since the epoch, UTC
    QByteArray mac;  // the local device's for the adapter's events
    QString name;
    Kind kind = Kind::DeviceGone;
    std::optional<int> tx; // the rates of the pass that raised it
    std::optional<int> rx;
    std::optional<int> baseline; // the link's usual weaker rate, when it has one
    QString detail;              // the quality classes of a class change ("HD Video -> Data")

    // "device_gone", "adapter_back", ...: the store's and the exports' name of a kind.
    static QByteArray key(Kind kind);
    static std::optional<Kind> fromKey(QByteArrayView key);
    // "Device gone", "Link fading", ...
    static QString title(Kind kind);
    // Is this kind a problem, or the end of one (or news)?
    static bool isProblem(Kind kind);
    // The figures in words: "40/45 Mbps, usually 120", "HD Video -> Data".
    QString figures() const;
    // "Kitchen (0011223344A1): link fading, 40/45 Mbps, usually 120".
    QString text() const;
    // The event as the exports give it: time (ISO 8601, UTC), mac, name, kind, title, tx, rx,
    // baseline (null when unknown) and detail.
    QJsonObject toJson() const;
};
