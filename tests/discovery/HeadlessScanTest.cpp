// One discovery pass as zeph60ctl runs it: the page's list rules over plain rows, the relay of
// each device, and the outcomes a front end turns into messages.

#include "discovery/HeadlessScan.h"
#include "RecordingPrompter.h"
#include "SmallNetwork.h"
#include "TempAppFolder.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class HeadlessScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_app.installTools());
        m_app.write(QStringLiteral("resources/plcsim.json"), kSmallNetwork);
    }

    void setNetwork(const char* key, const QJsonValue& value)
    {
        QJsonObject net = QJsonDocument::fromJson(kSmallNetwork).object();
        net.insert(QLatin1String(key), value);
        m_app.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(net).toJson());
    }

    TempAppFolder m_app;
    AppState m_state;
    DeviceHistory m_history;
    RecordingPrompter m_prompter;
    AppContext m_ctx{m_app.folder(), m_state, m_history, m_prompter};
    PlainDeviceRows m_rows;
};

TEST_F(HeadlessScanTest, FillsTheRowsAsThePageDoesAndKeepsEachRelay)
{
    HeadlessScan pass(m_ctx);
    ASSERT_EQ(pass.run(m_rows), HeadlessScan::Result::Ok);
    EXPECT_EQ(m_state.ready, 1);
    ASSERT_EQ(m_rows.rowCount(), 3);
    EXPECT_EQ(m_rows.row(0).mac, QByteArray("0011223344A0"));
    EXPECT_EQ(m_rows.row(0).cells[DeviceRows::LocationColumn], QStringLiteral("Local"));
    EXPECT_EQ(pass.refreshed().statusText, QStringLiteral("HomeMeshNet Devices: 3"));

    const DeviceRecord* direct = m_state.findDevice("0011223344A1");
    const DeviceRecord* relayed = m_state.findDevice("0011223344A2");
    ASSERT_TRUE(direct && relayed);
    EXPECT_TRUE(direct->relay.isEmpty());
    EXPECT_EQ(relayed->relay.view(), QByteArrayView("0011223344A1"));
    const int row = m_rows.findRowByMac("0011223344A2");
    ASSERT_GT(row, 0);
    // 120 x 90 / 210 and 110 x 80 / 190.
    EXPECT_EQ(m_rows.row(row).cells[DeviceRows::TxColumn], QStringLiteral("51 Mbps"));
    EXPECT_EQ(m_rows.row(row).cells[DeviceRows::RxColumn], QStringLiteral("46 Mbps"));

    // Every device new to the history, the local one too, was handed its settings, and the requests have all
    // been answered.
    EXPECT_EQ(m_history.pendingNew(), 0);
    const QByteArray net = m_app.read(QStringLiteral("resources/plcsim.json"));
    EXPECT_EQ(net.count("\"NOTCH_START_FREQUENCY\": \"26200\""), 3) << net.constData();

    // A second pass updates the same rows.
    ASSERT_EQ(pass.run(m_rows), HeadlessScan::Result::Ok);
    EXPECT_EQ(m_rows.rowCount(), 3);
    EXPECT_TRUE(m_prompter.texts().isEmpty()) << m_prompter.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(HeadlessScanTest, TellsNoAdapterAnotherAdapterAndMissingTools)
{
    setNetwork("unplugged", true);
    EXPECT_EQ(HeadlessScan(m_ctx).run(m_rows), HeadlessScan::Result::NoAdapter);
    EXPECT_EQ(m_rows.rowCount(), 0);

    setNetwork("unplugged", false);
    // The adapter table's entry 1 reaches no device.
    EXPECT_EQ(HeadlessScan(m_ctx).run(m_rows, 1), HeadlessScan::Result::LocalSilent);
    EXPECT_EQ(m_state.currentAdapter, 1);
    EXPECT_EQ(m_state.ready, 0);

    QFile::remove(m_app.path(QStringLiteral("resources/ihcp_client.exe")));
    EXPECT_EQ(HeadlessScan(m_ctx).run(m_rows), HeadlessScan::Result::ToolMissing);
    QFile::remove(m_app.path(QStringLiteral("resources/MACDiscover.exe")));
    EXPECT_EQ(HeadlessScan(m_ctx).run(m_rows), HeadlessScan::Result::ToolMissing);
}

} // namespace
