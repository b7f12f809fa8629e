// The Main page on the stand-in network, driven by real mouse and key events: the list after the
// first discovery, check boxes, rename, factory reset and Apply.

#include "main/CMain.h"
#include "MainPageNetwork.h"
#include "bridge/ToolRunner.h"
#include "bridge/UiWaitProgress.h"
#include "controls/CSortListCtrl.h"
#include "discovery/DiscoveryController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

const QString kRenameRefused = QStringLiteral(
    "Please input the device name with only numbers and characters,\nand the maximum length is 15.");

// Types text as key presses; letters outside ASCII go as key events carrying their text.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(w, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

class CMainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(net.toolsInstalled()) << "build plcsim_tools first";
        net.dir.installFile(QStringLiteral(ZEPH60_RESOURCES_DIR "/device.bmp"),
                            QStringLiteral("resources/device.bmp"));
        // The page starts discovery itself; the local device is found through MACDiscover.exe.
        net.state = AppState();
        page = std::make_unique<CMain>(net.ctx);
        page->setRestartPauseMs(0);
        page->resize(760, 480);
        page->show();
        list = page->deviceList();
        ASSERT_TRUE(waitFor([&] { return net.state.ready == 1 && list->GetItemCount() == 6; }))
            << "rows: " << list->GetItemCount();
        // Timer 4 hands every device new to the history its initial settings; let them land
        // before the test changes the devices.
        ASSERT_TRUE(waitFor([&] { return net.history.pendingNew() == 0; }));
        for (QByteArrayView mac : {kLocalMac, kMacA, kMacB, kMacC})
            ASSERT_TRUE(
                net.waitForParam(mac, QStringLiteral("REGULATION_POWER_MASK_NVRAM"), QStringLiteral("Saved")))
                << mac.data();
    }

    template <typename T> T* find(const char* name) const
    {
        T* w = page->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    int row(QByteArrayView mac) const { return page->FindRowByMac(mac); }
    const DeviceRecord& record(QByteArrayView mac) const { return *net.state.findDevice(mac); }
    void clickCheckBox(int r) const
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CheckBoxRect(r).center());
    }
    void clickCell(int r, int column) const
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CellTextRect(r, column).center());
    }
    QString storedName(QByteArrayView mac) const { return net.history.name(net.history.FindDevice(mac)); }

    MainPageNetwork net;
    std::unique_ptr<CMain> page;
    CSortListCtrl* list = nullptr;
};

TEST_F(CMainTest, FirstDiscoveryFillsTheListLabelsAndButtons)
{
    ASSERT_EQ(row(kLocalMac), 0);
    QStringList local;
    for (int c = 0; c < 6; ++c)
        local << list->GetItemText(0, c);
    EXPECT_EQ(local, (QStringList{"Device01", "0011223344B1", "Local", "HD Video", "200 Mbps", "200 Mbps"}));
    EXPECT_TRUE(list->GetCheck(0));
    const int a = row(kMacA);
    ASSERT_GT(a, 0);
    EXPECT_EQ(list->GetItemText(a, 2), QStringLiteral("Remote"));
    EXPECT_EQ(list->GetItemText(a, 3), QStringLiteral("HD Video"));
    EXPECT_EQ(list->GetItemText(a, 4), QStringLiteral("120"));
    EXPECT_FALSE(list->GetCheck(a));

    EXPECT_EQ(find<QLabel>("statusLabel")->text(), QStringLiteral("HomeMeshNet Devices: 6"));
    EXPECT_EQ(find<QLabel>("networkLabel")->text(), QStringLiteral("NetWork ID: Attic"));
    for (const char* name :
         {"renameButton", "factoryResetButton", "firmwareUpgradeButton", "scanButton", "applyButton"})
        EXPECT_TRUE(find<QPushButton>(name)->isEnabled()) << name;
    EXPECT_FALSE(find<QPushButton>("configureButton")->isVisible());
    EXPECT_FALSE(find<QPushButton>("detectionButton")->isVisible());
    EXPECT_EQ(page->modeIndex(), 0);
    EXPECT_TRUE(find<QRadioButton>("autodetectRadio")->isChecked());
    EXPECT_EQ(net.history.maxTx(net.history.FindDevice(kMacA)), 120);
    EXPECT_EQ(net.prompter.count(), 0u);
}

TEST_F(CMainTest, CheckBoxFlipsTheSelectionOnlyWhenTheDeviceAnswers)
{
    // The local row's box cannot be cleared, and no tool runs for it.
    clickCheckBox(0);
    EXPECT_TRUE(list->GetCheck(0));
    EXPECT_FALSE(net.dir.exists(QStringLiteral("0011223344B1.tmp")));

    const int a = row(kMacA);
    clickCheckBox(a);
    EXPECT_EQ(record(kMacA).selected, 1);
    EXPECT_TRUE(list->GetCheck(a));
    EXPECT_EQ(list->FindItem(CSortListCtrl::Selected), a);
    EXPECT_TRUE(net.dir.exists(QStringLiteral("0011223344B2.tmp")));
    EXPECT_EQ(net.history.firmwareVersion(net.history.FindDevice(kMacA)),
              QStringLiteral("tallow_qz20r_9010_v2 s2_2_3_cvs"));
    clickCheckBox(a);
    EXPECT_EQ(record(kMacA).selected, 0);
    EXPECT_FALSE(list->GetCheck(a));

    for (QByteArrayView mac : {kRefusingMac, kSilentMac}) {
        SCOPED_TRACE(mac.data());
        const int r = row(mac);
        clickCheckBox(r);
        EXPECT_EQ(record(mac).selected, 0);
        EXPECT_FALSE(list->GetCheck(r));
    }
    EXPECT_EQ(net.prompter.count(), 0u);
}

TEST_F(CMainTest, RenameStoresValidNamesAndRestoresTheStoredOne)
{
    const int a = row(kMacA);
    clickCell(a, 1); // select the row
    ASSERT_EQ(list->FindItem(CSortListCtrl::Selected), a);
    auto* rename = find<QPushButton>("renameButton");

    struct Case
    {
        const char* name;
        QString typed;
        bool accepted;
    } cases[] = {
        {"letters and a digit", QStringLiteral("Kitchen2"), true},
        {"a blank", QStringLiteral("Kitchen 2"), false},
        {"an umlaut", QStringLiteral("K\u00fcche"), false},
        {"empty", QString(), false},
        {"15 letters", QStringLiteral("ABCDEFGHIJKLMNO"), true},
        {"16 letters", QStringLiteral("ABCDEFGHIJKLMNOP"), false},
        {"punctuation", QStringLiteral("Den-1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net.prompter.clear();
        const QString before = storedName(kMacA);
        QTest::mouseClick(rename, Qt::LeftButton);
        QLineEdit* editor = list->GetEditControl();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->selectedText(), before);
        if (c.typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            typeText(editor, c.typed);
        ASSERT_EQ(editor->text(), c.typed);
        QTest::keyClick(editor, Qt::Key_Return);

        EXPECT_FALSE(editor->isVisible());
        const QString expected = c.accepted ? c.typed : before;
        EXPECT_EQ(storedName(kMacA), expected);
        EXPECT_EQ(list->GetItemText(a, 0), expected);
        EXPECT_EQ(net.history.renameDone(), c.accepted ? 1 : 0);
        EXPECT_EQ(net.prompter.texts(), c.accepted ? QStringList() : QStringList{kRenameRefused});
    }

    // Ending the editor with the name unchanged stores nothing and says nothing.
    net.prompter.clear();
    net.history.setRenameDone(7);
    QTest::mouseClick(rename, Qt::LeftButton);
    QTest::keyClick(list->GetEditControl(), Qt::Key_Return);
    EXPECT_EQ(net.history.renameDone(), 7);
    EXPECT_EQ(net.prompter.count(), 0u);
}

TEST_F(CMainTest, EditorKeysNeverReachTheMacCell)
{
    const int a = row(kMacA);
    clickCell(a, 1);
    const int devices = net.history.DeviceCount();
    QTest::mouseClick(find<QPushButton>("renameButton"), Qt::LeftButton);
    QLineEdit* editor = list->GetEditControl();
    ASSERT_TRUE(editor->isVisible());

    // Tab has no other cell to go to: the name stays under the editor.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(list->EditColumn(), 0);
    typeText(editor, QStringLiteral("Kitchen"));
    QTest::keyClick(editor, Qt::Key_Return);

    EXPECT_EQ(list->GetItemText(a, 1), QString::fromLatin1(kMacA));
    EXPECT_EQ(list->GetItemText(a, 0), QStringLiteral("Kitchen"));
    EXPECT_EQ(storedName(kMacA), QStringLiteral("Kitchen"));
    EXPECT_LT(net.history.FindDevice("Kitchen"), 0);
    EXPECT_EQ(net.history.DeviceCount(), devices);
    EXPECT_EQ(row(kMacA), a);
    for (int column = 1; column < 6; ++column)
        EXPECT_FALSE(list->StartEdit(a, column)) << column;
}

TEST_F(CMainTest, FactoryResetConfirmsThenResetsAndRefreshes)
{
    clickCell(row(kMacA), 1);
    auto* reset = find<QPushButton>("factoryResetButton");

    net.prompter.answerNext(PromptAnswer::Cancel);
    QTest::mouseClick(reset, Qt::LeftButton);
    ASSERT_EQ(net.prompter.count(), 1u);
    // More than one row and a network other than the factory one: the long warning.
    EXPECT_TRUE(net.prompter.texts().front().contains(QStringLiteral("The current Network ID (Attic)")));
    EXPECT_FALSE(net.dir.exists(QStringLiteral("resources/post.cfg")));

    net.prompter.clear();
    QTest::mouseClick(reset, Qt::LeftButton);
    ASSERT_EQ(net.prompter.count(), 2u);
    EXPECT_TRUE(net.prompter.texts().back().startsWith(
        QStringLiteral("Factory Default settings reset successfully.")));
    EXPECT_EQ(net.param(kMacA, QStringLiteral("NET_ID_STR")), QStringLiteral("HomeMeshNet"));
    // The refresh that follows no longer sees A in the local network.
    EXPECT_TRUE(waitFor([&] { return row(kMacA) < 0; }));
    EXPECT_EQ(find<QLabel>("statusLabel")->text(), QStringLiteral("HomeMeshNet Devices: 5"));
}

TEST_F(CMainTest, ApplySendsTheChosenModeAndNamesDevicesThatRefused)
{
    QTest::mouseClick(find<QRadioButton>("mixedRadio"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("applyButton"), Qt::LeftButton);

    for (QByteArrayView mac : {kLocalMac, kMacA, kMacB, kMacC})
        EXPECT_EQ(net.param(mac, QStringLiteral("SILENCE_WINDOW_MODE")), QStringLiteral("Enabled"))
            << mac.data();
    ASSERT_EQ(net.prompter.count(), 1u);
    const QString text = net.prompter.texts().front();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The setting was not applied to the following device(s):\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("-0011223344B5")));
    EXPECT_TRUE(text.contains(QStringLiteral("-0011223344B6")));
    EXPECT_FALSE(text.contains(QStringLiteral("0011223344B2")));

    // The next refresh shows the local device's mode as it reports it now.
    page->discovery().postTimerEvent(DiscoveryController::FullRefreshTimer);
    EXPECT_TRUE(waitFor([&] { return page->modeIndex() == 2; }));
    EXPECT_TRUE(find<QRadioButton>("mixedRadio")->isChecked());
}

TEST_F(CMainTest, ClosingStampsTheHistoryAndFreesTheDevices)
{
    const int count = net.history.DeviceCount();
    net.history.DeleteDevice(kMacB);
    page.reset();
    EXPECT_TRUE(net.state.devices.empty());
    // B of the local network is stamped back into the history.
    EXPECT_GE(net.history.FindDevice(kMacB), 0);
    EXPECT_EQ(net.history.DeviceCount(), count);
}

// A Scan whose tool never ends: after 3 s a box with Stop comes over the window; Stop ends the
// tool, the Scan ends as if the local device had not answered, and the page works again. A Scan
// that takes less than 3 s shows nothing new.
TEST_F(CMainTest, AHangingScanCanBeStoppedFromABoxShownAfterThreeSeconds)
{
    UiWaitProgress progress;
    ToolRunner::setWaitObserver(&progress);
    struct Unset
    {
        ~Unset() { ToolRunner::setWaitObserver(nullptr); }
    } unset;
    auto* scan = find<QPushButton>("scanButton");
    QElapsedTimer clock;
    qint64 shownAt = -1;
    QString boxText;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String("waitProgressDialog") || shownAt >= 0)
            return;
        shownAt = clock.elapsed();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("waitingLabel")))
            boxText = label->text();
        auto* stop = box->findChild<QPushButton*>(QStringLiteral("stopButton"));
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
        QTest::mouseClick(stop, Qt::LeftButton);
    });
    watch.start(20);

    QJsonObject network = net.network();
    network.insert(QStringLiteral("hang"), QJsonArray{QStringLiteral("ihcp_client.exe")});
    net.writeNetwork(network);
    clock.start();
    QTest::mouseClick(scan, Qt::LeftButton);
    const qint64 ended = clock.elapsed();

    EXPECT_GE(shownAt, UiWaitProgress::kShowAfterMs - 100);
    EXPECT_LT(shownAt, UiWaitProgress::kShowAfterMs + 2000);
    EXPECT_EQ(boxText, UiWaitProgress::waitingText());
    EXPECT_LT(ended - shownAt, 2000);
    EXPECT_FALSE(ToolRunner::waitInProgress());
    EXPECT_EQ(net.state.busy, 0);
    EXPECT_EQ(net.state.ready, 0); // the local device did not answer
    EXPECT_EQ(list->GetItemCount(), 0);

    // The page answers again; a quick Scan finds the network and shows no box.
    network.remove(QStringLiteral("hang"));
    net.writeNetwork(network);
    shownAt = -1;
    clock.restart();
    QTest::mouseClick(scan, Qt::LeftButton);
    EXPECT_LT(clock.elapsed(), UiWaitProgress::kShowAfterMs);
    EXPECT_EQ(shownAt, -1);
    EXPECT_EQ(net.state.ready, 1);
    EXPECT_EQ(list->GetItemCount(), 6);
}

// Counts the paint events a widget gets.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The page in a tab widget, as the main window holds it: a new status text and a Scan that
// empties and refills the list repaint what changed, not every control of the page (which a
// layout request reaching the tab widget does); a text that needs more room still widens it.
TEST(CMainInTabs, AScanRepaintsTheListAndLabelsNotTheWholePage)
{
    MainPageNetwork net;
    ASSERT_TRUE(net.toolsInstalled()) << "build plcsim_tools first";
    net.state = AppState();
    QDialog window;
    auto* tabs = new QTabWidget(&window);
    (new QVBoxLayout(&window))->addWidget(tabs);
    auto* page = new CMain(net.ctx, tabs);
    tabs->addTab(page, QStringLiteral("Main"));
    window.resize(760, 480);
    window.show();
    ASSERT_TRUE(waitFor([&] { return net.state.ready == 1 && page->deviceList()->GetItemCount() == 6; }));
    ASSERT_TRUE(waitFor([&] { return net.history.pendingNew() == 0; }));
    QTest::qWait(100);

    auto* status = page->findChild<QLabel*>(QStringLiteral("statusLabel"));
    auto* group = page->findChild<QWidget*>(QStringLiteral("modeGroupBox"));
    ASSERT_TRUE(status && group);
    const PaintCount statusPaints(status);
    const PaintCount groupPaints(group);
    const PaintCount listPaints(page->deviceList()->viewport());

    page->setStatusLabel(QStringLiteral("Detecting..."));
    QTest::qWait(50);
    EXPECT_GE(statusPaints.count, 1);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("scanButton")), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(net.state.ready, 1);
    EXPECT_EQ(status->text(), QStringLiteral("HomeMeshNet Devices: 6"));
    EXPECT_GE(listPaints.count, 1);
    EXPECT_EQ(groupPaints.count, 0);

    const int narrow = window.minimumSizeHint().width();
    page->setNetworkLabel(QString(300, QLatin1Char('W')));
    QTest::qWait(50);
    EXPECT_GT(window.minimumSizeHint().width(), narrow);
    EXPECT_GT(window.minimumWidth(), narrow);
}

// Closing the page while the first discovery still runs: the controller waits for its worker and
// runs events meanwhile; a Scan click among them reaches no controller.
TEST(CMainClosing, ClicksWhileTheWorkerEndsAreIgnored)
{
    MainPageNetwork net;
    ASSERT_TRUE(net.toolsInstalled()) << "build plcsim_tools first";
    QJsonObject network = net.network();
    QJsonArray devices = network.value(QStringLiteral("devices")).toArray();
    QJsonObject local = devices.at(0).toObject();
    ASSERT_EQ(local.value(QStringLiteral("mac")).toString(), QString::fromLatin1(kLocalMac));
    local.insert(QStringLiteral("latencyMs"), 1500);
    devices.replace(0, local);
    network.insert(QStringLiteral("devices"), devices);
    net.writeNetwork(network);
    net.state = AppState();

    auto page = std::make_unique<CMain>(net.ctx);
    page->show();
    page->enableCommandButtons(true);
    auto* scan = page->findChild<QPushButton*>(QStringLiteral("scanButton"));
    ASSERT_NE(scan, nullptr);
    // Past the adapter search: the worker is in the slow local GET, whose tool the closing page
    // ends.
    ASSERT_TRUE(waitFor([&] { return net.dir.exists(QStringLiteral("resources/get.cfg")); }, 5000));
    ASSERT_TRUE(page->discovery().firstDiscoveryRunning());
    bool clicked = false;
    QObject::connect(scan, &QPushButton::clicked, [&clicked] { clicked = true; });
    QTimer::singleShot(0, scan, [scan] { QTest::mouseClick(scan, Qt::LeftButton); });

    page.reset();

    EXPECT_TRUE(clicked) << "the click was not dispatched while the page closed";
    EXPECT_TRUE(net.state.devices.empty());
}

} // namespace
