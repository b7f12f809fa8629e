#pragma once
// The network the map tests draw: L hears A (HD), C (DVD) and F of another network; B only through
// A (Data); A and C hear each other, so L-A and A-C are reported by both ends.

#include "DiscoveryFixture.h"

#include <QString>

namespace MapNetwork {

inline const QString L = QStringLiteral("0011223344C0");
inline const QString A = QStringLiteral("0011223344C1");
inline const QString B = QStringLiteral("0011223344C2");
inline const QString C = QStringLiteral("0011223344C3");
inline const QString F = QStringLiteral("0011223344C4");

inline NetworkBuilder build(bool withB = true)
{
    NetworkBuilder net(L, 0, {{"NET_ID_STR", "Attic"}});
    net.device(A, {{"NET_ID_STR", "Attic"}})
        .device(C, {{"NET_ID_STR", "Attic"}})
        .device(F, {{"NET_ID_STR", "NextDoor"}})
        .link(L, A, 120, 110)
        .link(L, C, 60, 55)
        .link(A, C, 70, 65)
        .link(L, F, 80, 75);
    if (withB)
        net.device(B, {{"NET_ID_STR", "Attic"}}).link(A, B, 90, 40);
    return net;
}

} // namespace MapNetwork
