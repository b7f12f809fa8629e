#pragma once
// How long each device's requests took in the latest passes, and the start order that puts the
// longest expected first: in a batch wider than its slots a slow device met late would stretch
// the batch's end.

#include <QByteArray>
#include <QHash>
#include <QList>

#include <array>
#include <optional>
#include <vector>

class DeviceLatencies
{
public:
    static constexpr int kKept = 3;
    // A device's planned duration moves only when its measurements leave this band around it, so
    // jitter alone does not reorder a pass (and rewrite its numbered requests).
    static constexpr qint64 kBandMs = 20;
    static constexpr qint64 kBandDivisor = 8; // or an eighth of the plan, when that is wider
    // A pass takes a new order only when it is expected to end this much sooner: a new order
    // renumbers, and so rewrites, the pass's requests.
    static constexpr qint64 kReorderGainMs = 30;
    static constexpr qint64 kReorderGainDivisor = 20; // or 5 %, when that is more

    void record(QByteArrayView mac, qint64 ms);
    // The planned duration: the longest of the latest kKept measurements, as of when it last left
    // the band; none for a device never measured.
    std::optional<qint64> expected(QByteArrayView mac) const;
    bool isEmpty() const { return m_byMac.isEmpty(); }

    // Positions into expected, in start order: devices never measured first (they may be slow and
    // are few), then the longest expected first; ties keep the given order.
    static std::vector<int> startOrder(const std::vector<std::optional<qint64>>& expected);
    // The start order of requests to macs that share `slots` parallel slots. When they all fit,
    // they all start at once and keep the given order.
    std::vector<int> batchOrder(const QList<QByteArray>& macs, int slots) const;
    // The same for the discovery pass, which numbers its requests in start order and keeps them
    // when unchanged: the last pass's order stays unless the new one is expected to end the batch
    // clearly sooner, so jitter never renumbers (and rewrites) the requests.
    std::vector<int> passOrder(const QList<QByteArray>& macs, int slots);

    // The end of a batch started in this order on `slots` slots, each taking its planned time.
    static qint64 expectedEnd(const std::vector<qint64>& plannedInStartOrder, int slots);

    // A device's times as a later run takes them up: its plan and its latest measurements,
    // oldest first.
    struct Kept
    {
        QByteArray mac;
        qint64 planMs = 0;
        std::vector<qint64> recentMs;
    };
    std::vector<Kept> kept() const;
    // What an earlier run kept, so that this run's first pass already starts the slowest first.
    // A device this run has measured keeps its own times; taken once per run.
    void restore(const std::vector<Kept>& kept);
    bool restored() const { return m_restored; }

private:
    struct Times
    {
        std::array<qint64, kKept> ms{};
        int count = 0;
        int next = 0;
        qint64 plan = 0;
    };
    QHash<QByteArray, Times> m_byMac;
    QList<QByteArray> m_lastPass; // MACs in the last pass's start order
    bool m_restored = false;
};
