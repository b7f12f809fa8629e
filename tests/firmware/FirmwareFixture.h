#pragma once
// A temporary application folder with the stand-in tools, a small simulated network with the local
// adapter behind host adapter 2, and the state, history and prompter the firmware code works on.

#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "firmware/FirmwareUpgrade.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

inline const QByteArray kLocalMac = "0011223344A1";
inline const QByteArray kRemoteMac = "0011223344A2";
inline const QByteArray kOldVersion = "tallow_qz20r_9010_v2 s2_2_3_cvs";

class FirmwareFixture : public ::testing::Test
{
protected:
    void SetUp() override;

    // Runs the plcsim control program on this folder's network.
    void plcsim(const QStringList& args);
    QJsonObject localDevice() const;
    // A GET through the stand-in client, as a check from outside the code under test.
    QByteArray localValue(const QByteArray& key);
    // The reference image delivered with the program, copied into the folder's Firmware/.
    QString installReferenceImage();
    // Waits of the procedure cut to nothing, so a test runs at the tools' own speed.
    static FirmwareUpgradeTimings fastTimings();

    TempAppFolder m_app;
    AppState m_state;
    DeviceHistory m_history;
    RecordingPrompter m_prompter;
    std::unique_ptr<AppContext> m_ctx;
};
