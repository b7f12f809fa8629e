#pragma once
// A temporary application folder with the stand-in tools and a small network of its own, and the
// state, history and recording prompter that the Main page's commands work on.

#include "AppFixture.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QJsonObject>
#include <QStringList>

#include <ostream>

inline const QByteArray kLocalMac = "0011223344B1";
inline const QByteArray kMacA = "0011223344B2";
inline const QByteArray kMacB = "0011223344B3";
inline const QByteArray kMacC = "0011223344B4";
inline const QByteArray kRefusingMac = "0011223344B5";
inline const QByteArray kSilentMac = "0011223344B6";
inline constexpr int kAdapter = 2;

class MainPageNetwork : public AppFixture
{
public:
    // Local device behind adapter 2 in the network "Attic"; A, B, C, a refusing and a silent device
    // all heard directly.
    MainPageNetwork();

    bool toolsInstalled() const { return m_toolsInstalled; }
    void writeNetwork(const QJsonObject& network);
    QJsonObject network() const;
    // A device's parameter as stored in the network file; empty when the file does not set it.
    QString param(QByteArrayView mac, const QString& key) const;
    // Waits until param(mac, key) == value or the time is up.
    bool waitForParam(QByteArrayView mac, const QString& key, const QString& value,
                      int timeoutMs = 15000) const;

    // A remote record as discovery leaves it, added at the front of the list.
    DeviceRecord& addRecord(QByteArrayView mac, QByteArrayView tx, QByteArrayView rx, bool seen = true,
                            QByteArrayView networkId = "Attic");
    // The lines of a file in the folder, without their line feeds.
    QStringList lines(const QString& relative) const;

    static QJsonObject smallNetwork();

    TempAppFolder& dir = temp;

private:
    bool m_toolsInstalled = false;
};
