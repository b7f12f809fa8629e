#pragma once
// Judges every discovery pass, whether the adapter could be read or not, against what it knew
// before and against each link's own past, and raises events: a device gone and back, the adapter
// unreadable and back, a quality class down and up, a link fading below its baseline and
// recovering, a device never seen before. Its knowledge and the events live in the rate store, so
// zeph60ctl from a timer judges alike across runs. Called at the end of a pass on its thread.

#include "rates/RateStore.h"
#include "state/LinkQuality.h"

#include <QMutex>
#include <QSet>

#include <functional>
#include <map>

class AppFolder;
class DeviceHistory;
struct AppState;

struct WatchSettings
{
    int gonePasses = 2;           // passes in a row without an answer before a device is gone
    int classPasses = 2;          // passes a new quality class must hold
    int fadeBelowPercent = 60;    // of the baseline, for fadePasses passes: fading
    int recoverAbovePercent = 80; // of the baseline: recovered
    int fadePasses = 2;
    int baselineDays = 7;
    int baselineMinPasses = 20;
    bool notifications = true;

    // The store's keys: "gone_passes", "class_passes", "fade_below_percent", ...
    static WatchSettings fromStore(const std::map<QString, double>& stored);
    // Every key with its value, as the store keeps them.
    std::map<QString, double> toStore() const;
    static constexpr char kNotificationsKey[] = "notifications";
};

// What the watch is told of one pass.
struct WatchPass
{
    struct Link
    {
        QByteArray mac;
        QString name;
        std::optional<int> tx;
        std::optional<int> rx;
    };
    bool adapterRead = false; // the local device answered
    QByteArray localMac;
    QString localName;
    std::vector<Link> links; // every device the pass listed
    QSet<QByteArray> known;  // every MAC the device history holds

    static WatchPass of(const AppState& state, const DeviceHistory& history, bool adapterRead);
};

// What the watch believes after the last pass, for a status check.
struct LinkStatus
{
    QByteArray mac;
    QString name;
    bool answered = false; // in the last readable pass
    bool gone = false;
    LinkQuality::Class quality = LinkQuality::Class::Data; // the class held
    bool fading = false;
    std::optional<int> tx;
    std::optional<int> rx;
    std::optional<int> baseline;
    std::optional<int> weaker() const;
};
struct WatchStatus
{
    bool adapterRead = false; // in the last pass
    QByteArray localMac;
    QString localName;
    std::vector<LinkStatus> links;
};

class LinkWatch
{
public:
    using Clock = std::function<qint64()>; // seconds since the epoch, UTC
    using Listener = std::function<void(const std::vector<LinkEvent>&)>;

    // A link's baseline is read from the store again after this long: a median over days moves
    // little in an hour, and reading it costs a few milliseconds per link.
    static constexpr qint64 kBaselineRefreshSeconds = 3600;

    explicit LinkWatch(const AppFolder& folder);
    explicit LinkWatch(const QString& storePath);

    const RateStore& store() const { return m_store; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Told of every pass that raised events, on the pass's thread; a window posts to its own.
    int addListener(Listener listener);
    // Once it returns, the listener is never called again.
    void removeListener(int id);

    // The end of a pass; adapterRead says whether the local device answered.
    std::vector<LinkEvent> passEnded(const AppState& state, const DeviceHistory& history, bool adapterRead);
    std::vector<LinkEvent> judge(const WatchPass& pass);

    WatchStatus status() const;
    WatchSettings settings() const;
    // Stored at once; false with the reason when the store could not take it.
    bool setNotifications(bool on, QString* error = nullptr);
    // Why the last pass's events could not be stored; empty when they were.
    QString lastError() const;

private:
    struct Known
    {
        QString name;
        int missed = 0;
        bool gone = false;
        bool answered = false;
        int quality = -1; // the class held; -1 before the first pass
        int pendingQuality = -1;
        int qualityCount = 0;
        bool fading = false;
        int fadeCount = 0;
        std::optional<int> tx;
        std::optional<int> rx;
        std::optional<int> baseline;
        qint64 baselineAt = 0;
    };

    void load();
    QByteArray saved() const;
    void judgeLink(const WatchPass::Link& link, Known& k, const WatchPass& pass, qint64 now,
                   const WatchSettings& s, std::vector<LinkEvent>& events);
    LinkEvent event(LinkEvent::Kind kind, const QByteArray& mac, const QString& name, const Known* k,
                    qint64 now) const;

    RateStore m_store;
    Clock m_clock;
    mutable QMutex m_mutex;
    bool m_loaded = false;
    bool m_seeded = false; // a first readable pass has been taken as the starting picture
    int m_adapterMissed = 0;
    bool m_adapterUnreadable = false;
    bool m_lastAdapterRead = false;
    QByteArray m_localMac;
    QString m_localName;
    std::map<QByteArray, Known> m_links;
    WatchSettings m_settings;
    QString m_lastError;

    QMutex m_listenerMutex;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
};
