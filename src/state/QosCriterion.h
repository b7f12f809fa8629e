#pragma once
// The QoS rule model: one criterion of a device's two classification criteria.

#include <array>
#include <cstdint>

enum class QosRuleKind : std::int32_t
{
    UdpHigh = 0,
    UdpLow = 1,
    UdpSourcePort = 2,
    UdpDestinationPort = 3,
    TcpHigh = 4,
    TcpLow = 5,
    TcpSourcePort = 6,
    TcpDestinationPort = 7,
    Ieee8021p = 8,
    Tos = 9,
    Dscp = 10,
    NoCriterion = 11,
};

struct QosItem
{
    std::int32_t enabled = 0;  // 1 when the item holds a port
    std::int32_t pattern = 0;  // port number 1..65535, 0 when none
    std::int32_t priority = 0; // 1..6, 0 when not set

    friend bool operator==(const QosItem&, const QosItem&) = default;
};

struct QosCriterion
{
    QosRuleKind kind = QosRuleKind::UdpHigh;
    std::array<QosItem, 6> items{};

    friend bool operator==(const QosCriterion&, const QosCriterion&) = default;
};
