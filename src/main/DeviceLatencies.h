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
    // Durations within one grain count as equal, so jitter alone does not reorder a pass.
    static constexpr qint64 kGrainMs = 10;

    void record(QByteArrayView mac, qint64 ms);
    // The longest of the latest kKept measurements; none for a device never measured.
    std::optional<qint64> expected(QByteArrayView mac) const;
    bool isEmpty() const { return m_byMac.isEmpty(); }

    // Positions into expected, in start order: devices never measured first (they may be slow and
    // are few), then the longest expected first; ties keep the given order.
    static std::vector<int> startOrder(const std::vector<std::optional<qint64>>& expected);
    // The start order of requests to macs that share `slots` parallel slots. When they all fit,
    // they all start at once and keep the given order.
    std::vector<int> batchOrder(const QList<QByteArray>& macs, int slots) const;

private:
    struct Kept
    {
        std::array<qint64, kKept> ms{};
        int count = 0;
        int next = 0;
    };
    QHash<QByteArray, Kept> m_byMac;
};
