#pragma once
// A temporary application folder with the stand-in tools and a network of its own, the state
// that discovery works on, and a plain Main page that records what discovery asks of it.

#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "discovery/MainPageView.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class PlainMainPage : public MainPageView
{
public:
    bool isPageVisible() const override { return visible; }
    bool refreshList() override
    {
        ++refreshes;
        status = QStringLiteral("HomeMeshNet Devices: refreshed");
        return true;
    }
    void deleteAllRows(int) override { ++rowDeletions; }
    void redrawList() override {}
    void setStatusLabel(const QString& text) override
    {
        status = text;
        statusHistory << text;
    }
    void setNetworkLabel(const QString& text) override { network = text; }
    void enableCommandButtons(bool enabled) override { buttonsEnabled = enabled; }
    void sendInitialSettings() override { ++initialSettings; }
    void upgradeNotice() override { ++upgradeNotices; }

    bool visible = true;
    int refreshes = 0;
    int rowDeletions = 0;
    int initialSettings = 0;
    int upgradeNotices = 0;
    bool buttonsEnabled = false;
    QString status = QStringLiteral("Detecting...");
    QStringList statusHistory;
    QString network;
};

// Builds a network file: the local device behind an adapter, devices and links.
class NetworkBuilder
{
public:
    explicit NetworkBuilder(const QString& localMac, int adapter = 0, const QJsonObject& localParams = {});
    NetworkBuilder& device(const QString& mac, const QJsonObject& params = {});
    NetworkBuilder& link(const QString& a, const QString& b, int tx, int rx);
    NetworkBuilder& set(const QString& key, const QJsonValue& value);
    QJsonObject json() const;

private:
    QJsonObject m_net;
    QJsonArray m_devices;
    QJsonArray m_links;
};

class DiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override;

    void writeNetwork(const NetworkBuilder& net);
    // Runs the plcsim control program on this folder's network (unplug, plug, set ...).
    void control(const QStringList& args);
    // The local device is known, as after MACDiscover.exe answered.
    void setLocal(const QString& mac, int adapter = 0);
    const DeviceRecord* device(const QString& mac) const;
    // Runs the event loop until done() holds or the time is up.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);

    static QString mac(int n)
    {
        return QStringLiteral("0011223344%1").arg(n, 2, 16, QLatin1Char('0')).toUpper();
    }

    TempAppFolder m_dir;
    RecordingPrompter m_prompter;
    AppState m_state;
    DeviceHistory m_history;
    std::unique_ptr<AppContext> m_ctx;
    PlainMainPage m_view;
};
