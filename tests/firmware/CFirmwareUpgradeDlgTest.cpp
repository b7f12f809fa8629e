// The Firmware Upgrade dialog through real events, with the stand-in tools behind it.

#include "FileDialogDriver.h"
#include "FirmwareFixture.h"

#include "ProductSettings.h"
#include "controls/UiFileDialog.h"
#include "firmware/CFirmwareUpgradeDlg.h"
#include "firmware/ReferenceFirmware.h"
#include "firmware/UpgradePrompt.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// SetUp adds to the base fixture what the dialog needs to open with its file field filled. The
// image has to be in the Firmware folder before the reference check runs, because that check sets
// referenceImageValid in the state, and the tests build their dialogs from this same state through
// m_ctx.
class CFirmwareUpgradeDlgTest : public FirmwareFixture
{
protected:
    void SetUp() override
    {
        FirmwareFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function. Without this check
        // the code below would go on, and the tests would later dereference an m_ctx that was
        // never made.
        if (HasFatalFailure())
            return;
        m_image = installReferenceImage();
        ASSERT_FALSE(m_image.isEmpty());
        ReferenceFirmware::checkReferenceImage(m_app.folder(), m_state, m_prompter);
        ASSERT_EQ(m_state.referenceImageValid, 1);
        // The first record gets index 0, so later tests read FindDevice() == 0 as "the record is
        // still there" and -1 as "the upgrade removed it".
        m_history.FindOrAddDevice(kLocalMac);
    }

    // A missing child is recorded as a failure, yet null is still returned, because gtest's fatal
    // assertions cannot be used in a function that returns a value. A caller that goes on to use
    // the pointer several times should assert it first.
    template <typename T> static T* child(const QWidget& w, const char* name)
    {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    QString m_image;
};

TEST_F(CFirmwareUpgradeDlgTest, ShowsTheLocalAdapterAndTheReferenceImage)
{
    m_state.devices.push_back(DeviceRecord{}); // a selected row elsewhere does not matter
    {
        // The dialog is never closed inside this inner block. Its destruction at the closing brace
        // is what lets the last line of the test see busy fall back from 1 to 0.
        CFirmwareUpgradeDlg dlg(*m_ctx, nullptr);
        dlg.show();
        EXPECT_EQ(m_state.busy, 1);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Firmware Upgrade"));
        const struct
        {
            const char* name;
            const char* text;
        } labels[] = {
            {"introLabel", "Use this screen to upgrade your firmware."},
            {"macLabel", "Device MAC Address:"},
            {"fileLabel", "Firmware File:"},
            {"browseHintLabel", "Browse to locate firmware file."},
            {"noteLabel",
             "The feature of firmware upgrade can only upgrade the firmware on local device. Please "
             "connect your PC to the device directly if you want to upgrade the device firmware."},
        };
        for (const auto& l : labels) {
            const QLabel* label = child<QLabel>(dlg, l.name);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromLatin1(l.text)) << l.name;
        }
        // The buddy link ties each caption to its field, so that Qt can offer the caption as the
        // name of a field that has no text label of its own.
        EXPECT_EQ(child<QLabel>(dlg, "macLabel")->buddy(), child<QLineEdit>(dlg, "deviceMacEdit"));
        EXPECT_EQ(child<QLabel>(dlg, "fileLabel")->buddy(), child<QLineEdit>(dlg, "firmwareFileEdit"));

        auto* mac = child<QLineEdit>(dlg, "deviceMacEdit");
        auto* file = child<QLineEdit>(dlg, "firmwareFileEdit");
        auto* bar = child<QProgressBar>(dlg, "upgradeProgressBar");
        // The fields are dereferenced many times below, so a missing one has to end the test here
        // and not crash it.
        ASSERT_TRUE(mac && file && bar);
        EXPECT_EQ(mac->text(), QString::fromLatin1(kLocalMac));
        EXPECT_TRUE(mac->isReadOnly());
        EXPECT_EQ(file->text(), m_image);
        EXPECT_TRUE(file->isReadOnly());
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), 0);
        EXPECT_TRUE(child<QLabel>(dlg, "statusLabel")->text().isEmpty());
        EXPECT_EQ(child<QPushButton>(dlg, "browseButton")->text(), QStringLiteral("..."));
        EXPECT_EQ(child<QPushButton>(dlg, "upgradeButton")->text(), QStringLiteral("Upgrade"));
        EXPECT_EQ(child<QPushButton>(dlg, "cancelButton")->text(), QStringLiteral("Cancel"));
        // None of these widgets carries a caption that makes sense when read aloud, the browse
        // button showing only three dots, so each needs an accessible name set explicitly.
        for (const char* name :
             {"deviceMacEdit", "firmwareFileEdit", "browseButton", "upgradeProgressBar", "productPicture"})
            EXPECT_FALSE(dlg.findChild<QWidget*>(QLatin1String(name))->accessibleName().isEmpty()) << name;
    }
    EXPECT_EQ(m_state.busy, 0);
}

TEST_F(CFirmwareUpgradeDlgTest, BrowseOffersTheImageFilterAndTakesTheChosenFile)
{
    CFirmwareUpgradeDlg dlg(*m_ctx, nullptr);
    QString filter, start;
    QString answer = m_app.path("Firmware/other.img");
    // The chooser takes the place of the real file dialog, which would block the click until
    // somebody answered it. It captures by reference, so changing answer later changes what the
    // second click gets.
    dlg.setFileChooser([&](QWidget*, const QString& s, const QString& f) {
        start = s;
        filter = f;
        return answer;
    });
    dlg.show();
    auto* file = child<QLineEdit>(dlg, "firmwareFileEdit");
    QTest::mouseClick(child<QPushButton>(dlg, "browseButton"), Qt::LeftButton);
    // The chooser gets the filter in its raw form: a display name, a bar, the patterns split by
    // semicolons and a closing double bar. The blank inside the last pattern belongs to it.
    EXPECT_EQ(filter, QStringLiteral("Img Files (*.img,*.ftp,*. nvm)|*.img;*.ftp;*. nvm||"));
    EXPECT_EQ(start, m_app.path("Firmware"));
    // other.img is never created in this test, so the path is taken from the chooser as it stands,
    // without a look at the disk.
    EXPECT_EQ(file->text(), answer);
    EXPECT_EQ(dlg.filePath(), answer);

    answer.clear(); // Cancel in the file dialog
    QTest::mouseClick(child<QPushButton>(dlg, "browseButton"), Qt::LeftButton);
    // An empty answer means cancelled and must keep the earlier choice, not clear the field.
    EXPECT_EQ(file->text(), m_app.path("Firmware/other.img"));
}

TEST_F(CFirmwareUpgradeDlgTest, WithoutAReferenceImageUpgradeDoesNothingUntilAFileIsChosen)
{
    QFile::remove(m_image);
    // SetUp has already marked the image as valid in m_state, so the case without an image needs a
    // state of its own. It gets the same adapter and MAC, which leaves the missing image as the
    // one difference. The state is declared before the context and the dialog, so it outlives
    // both.
    AppState fresh;
    ASSERT_TRUE(fresh.setCurrentAdapter(2));
    fresh.current().mac = kLocalMac;
    ReferenceFirmware::checkReferenceImage(m_app.folder(), fresh, m_prompter);
    AppContext ctx{m_app.folder(), fresh, m_history, m_prompter};

    CFirmwareUpgradeDlg dlg(ctx, nullptr);
    dlg.show();
    EXPECT_TRUE(child<QLineEdit>(dlg, "firmwareFileEdit")->text().isEmpty());
    // With an empty path the click must end before anything visible happens: no prompt, no request
    // file for the adapter and no status text.
    QTest::mouseClick(child<QPushButton>(dlg, "upgradeButton"), Qt::LeftButton);
    EXPECT_EQ(m_prompter.count(), 0u);
    EXPECT_FALSE(m_app.exists("resources/post.cfg"));
    EXPECT_TRUE(child<QLabel>(dlg, "statusLabel")->text().isEmpty());
}

TEST_F(CFirmwareUpgradeDlgTest, FailedUpgradeLeavesTheDialogOpenAndUsable)
{
    // The adapter will answer the upload trigger with 1, a refusal, which is the quickest way to a
    // failed upgrade.
    plcsim({"set", "local", "triggerAnswer=1"});
    CFirmwareUpgradeDlg dlg(*m_ctx, nullptr);
    dlg.setTimings(fastTimings());
    dlg.show();
    auto* upgrade = child<QPushButton>(dlg, "upgradeButton");
    // The whole procedure runs inside the click handler, so the click returns only when the
    // upgrade has ended. That is why the checks below need no waiting.
    QTest::mouseClick(upgrade, Qt::LeftButton);

    EXPECT_EQ(child<QLabel>(dlg, "statusLabel")->text(), QStringLiteral("Upgrade Failed."));
    EXPECT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral(
                  "Firmware upgrade failed.\nPlease check the Ethernet connection and try to do it again.")});
    EXPECT_TRUE(upgrade->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dlg, "cancelButton")->isEnabled());
    EXPECT_TRUE(dlg.isVisible());
    // A failed upgrade keeps the device's history record at index 0.
    EXPECT_EQ(m_history.FindDevice(kLocalMac), 0);
}

TEST_F(CFirmwareUpgradeDlgTest, AssistiveSoftwareReadsEveryStatusTheLabelShows)
{
    plcsim({"set", "local", "triggerAnswer=1"});
    CFirmwareUpgradeDlg dlg(*m_ctx, nullptr);
    dlg.setTimings(fastTimings());
    dlg.show();
    auto* status = child<QLabel>(dlg, "statusLabel");
    // The interface is fetched once, before the upgrade, and asked again after each change. A name
    // that was fixed when the label was created would therefore show up as a difference.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(status);
    ASSERT_NE(read, nullptr);
    // Sampled while the procedure runs, as a screen reader asks after each change.
    QStringList shown, heard;
    QTimer sampler;
    // The timer can fire during the click only because the procedure lets events through while it
    // waits. Repeated texts are skipped, and both lists grow together, so entry n of one belongs
    // to entry n of the other.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!shown.isEmpty() && shown.last() == status->text())
            return;
        shown << status->text();
        heard << read->text(QAccessible::Name);
    });
    sampler.start(1);
    QTest::mouseClick(child<QPushButton>(dlg, "upgradeButton"), Qt::LeftButton);
    sampler.stop();
    // The final status may be set after the last timer tick, so one more pair is taken once the
    // click has returned. A repeated entry does no harm, as both lists get it.
    shown << status->text();
    heard << read->text(QAccessible::Name);

    // Without this check the comparison could pass on the end state alone, with no sample taken
    // while the upgrade was running.
    EXPECT_TRUE(shown.contains(QStringLiteral("Upgrade..."))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown.last(), QStringLiteral("Upgrade Failed."));
    EXPECT_EQ(heard.join(QLatin1Char('|')).toStdString(), shown.join(QLatin1Char('|')).toStdString());
}

TEST_F(CFirmwareUpgradeDlgTest, ServerThatCannotStartEndsWithAMessageAndAUsableDialog)
{
    // The removal is asserted because the test would otherwise run a normal upgrade and fail for a
    // misleading reason.
    ASSERT_TRUE(QFile::remove(m_app.path("resources/winl2fwserver.exe")));
    CFirmwareUpgradeDlg dlg(*m_ctx, nullptr);
    dlg.setTimings(fastTimings());
    dlg.show();
    auto* upgrade = child<QPushButton>(dlg, "upgradeButton");
    QTest::mouseClick(upgrade, Qt::LeftButton);

    EXPECT_EQ(m_prompter.texts(), QStringList{QString::fromLatin1(FirmwareUpgrade::kServerNotStartedText)});
    EXPECT_EQ(child<QLabel>(dlg, "statusLabel")->text(), QStringLiteral("Upgrade Failed."));
    // No server ran, so the bar must not be left at the value that a started upload shows first.
    EXPECT_EQ(child<QProgressBar>(dlg, "upgradeProgressBar")->value(), 0);
    EXPECT_TRUE(upgrade->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dlg, "cancelButton")->isEnabled());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(CFirmwareUpgradeDlgTest, EscapeAndCloseAreIgnoredWhileTheUpgradeRuns)
{
    // The upload server never ends by itself, so the procedure stays in its waiting loop long
    // enough to be disturbed.
    plcsim({"net", "hang=winl2fwserver.exe"});
    CFirmwareUpgradeDlg dlg(*m_ctx, nullptr);
    FirmwareUpgradeTimings t = fastTimings();
    // The procedure gives up on the server after 1023 waits. At 3 ms each that is about three
    // seconds, so the attempt at 300 ms falls well inside the run.
    t.serverWaitMs = 3;
    dlg.setTimings(t);
    dlg.show();
    bool tried = false;
    bool disabledMeanwhile = false;
    QTimer::singleShot(300, &dlg, [&] {
        // Recorded so that the test cannot pass with the keys arriving before the upgrade started
        // or after it ended.
        tried = dlg.upgradeRunning();
        disabledMeanwhile = !child<QPushButton>(dlg, "cancelButton")->isEnabled();
        // Escape, Return and close() reach the dialog by different routes, and each of them would
        // normally end it, so all three have to be held off.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QTest::keyClick(&dlg, Qt::Key_Return);
        dlg.close();
    });
    QTest::mouseClick(child<QPushButton>(dlg, "upgradeButton"), Qt::LeftButton);

    EXPECT_TRUE(tried);
    EXPECT_TRUE(disabledMeanwhile);
    // The dialog outlives the attempts, and the upgrade runs on to its own end, the server
    // timeout, which drops the bar to 0.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(child<QProgressBar>(dlg, "upgradeProgressBar")->value(), 0);
    EXPECT_EQ(child<QLabel>(dlg, "statusLabel")->text(), QStringLiteral("Upgrade Failed."));
}

// The read-only MAC field is never the one that takes the focus on its own, so its text does not
// show selected: not as the dialog opens, nor when the upgrade disables the buttons.
TEST_F(CFirmwareUpgradeDlgTest, TheMacDoesNotShowSelectedAsTheDialogOpensOrWhileTheUpgradeRuns)
{
    plcsim({"net", "hang=winl2fwserver.exe"});
    CFirmwareUpgradeDlg dlg(*m_ctx, nullptr);
    FirmwareUpgradeTimings t = fastTimings();
    t.serverWaitMs = 3;
    dlg.setTimings(t);
    dlg.show();
    // Qt reports no focus widget for a window that is not active yet, so the focus checks would be
    // meaningless without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* mac = child<QLineEdit>(dlg, "deviceMacEdit");
    auto* upgrade = child<QPushButton>(dlg, "upgradeButton");
    EXPECT_EQ(QApplication::focusWidget(), upgrade);
    EXPECT_FALSE(mac->hasSelectedText());

    bool checked = false;
    // When a focused button is disabled, Qt hands the focus to the next widget in the tab order,
    // and a line edit that gets the focus that way selects all its text. This looks at the dialog
    // at just that stage.
    QTimer::singleShot(300, &dlg, [&] {
        checked = dlg.upgradeRunning() && !upgrade->isEnabled();
        EXPECT_NE(QApplication::focusWidget(), mac);
        EXPECT_FALSE(mac->hasSelectedText());
    });
    // The press goes to the button that holds the focus, so the focus rests on Upgrade at the
    // moment the procedure disables it.
    QTest::keyClick(upgrade, Qt::Key_Space);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(mac->hasSelectedText());
}

TEST_F(CFirmwareUpgradeDlgTest, EnterClosesWithOkAndEscapeWithCancelBusyMeanwhile)
{
    struct Case
    {
        Qt::Key key;
        bool refresh;
    };
    for (const Case c : {Case{Qt::Key_Return, true}, Case{Qt::Key_Escape, false}}) {
        // -1 is neither busy nor idle, so a timer that never ran cannot be mistaken for a result.
        int busyInside = -1;
        // openModal blocks in its own event loop until the dialog closes, so the key press has to
        // be scheduled before the call.
        QTimer::singleShot(50, [&] {
            busyInside = m_state.busy;
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            QTest::keyClick(modal, c.key);
        });
        const CFirmwareUpgradeDlg::Outcome o = CFirmwareUpgradeDlg::openModal(*m_ctx, nullptr, fastTimings());
        EXPECT_EQ(o.refreshList, c.refresh) << c.key;
        EXPECT_EQ(busyInside, 1);
        EXPECT_EQ(m_state.busy, 0);
    }
    // The image is in place, so a key that started an upgrade by mistake would have left at least
    // one prompt.
    EXPECT_EQ(m_prompter.count(), 0u);
}

// What the Main page does after a discovery pass, reduced to its firmware steps: the local adapter's
// version read through the client, the candidate marked, the notice handled, the dialog opened.
TEST_F(CFirmwareUpgradeDlgTest, AcceptedLocalPromptUpgradesWithoutAFurtherClick)
{
    const QByteArray version = localValue("VER");
    ASSERT_EQ(version, kOldVersion);
    if (ReferenceFirmware::differsFromReference(version))
        ReferenceFirmware::MarkUpgradeCandidate(m_state, kLocalMac, ReferenceFirmware::kLocal, 1);

    // The notice both asks the user and prepares the automatic start. The dialog below finds that
    // request in m_state, which is why the two calls have to share it.
    const UpgradePromptResult r = UpgradePrompt::onUpgradeNotice(m_state, m_prompter);
    ASSERT_TRUE(r.openUpgradeDialog);
    ASSERT_EQ(m_prompter.count(), 1u);

    QElapsedTimer clock;
    clock.start();
    // Nothing here presses a button or closes the dialog. The call returns only because the dialog
    // starts the upgrade by itself and closes after success.
    const CFirmwareUpgradeDlg::Outcome o = CFirmwareUpgradeDlg::openModal(*m_ctx, nullptr, fastTimings());

    EXPECT_FALSE(o.refreshList);
    // The request is used up by the first dialog, so opening another one later does not start a
    // second upgrade unasked.
    EXPECT_EQ(m_state.autoStartUpgrade, 0);
    EXPECT_EQ(m_state.busy, 0);
    EXPECT_EQ(m_state.upgradeNoticeSuppressed, 1);
    EXPECT_EQ(m_prompter.texts().last(), QStringLiteral("Firmware upgraded successfully."));
    EXPECT_EQ(localValue("VER"), QByteArray(ProductSettings::kReferenceFirmwareVersion));
    // Success drops the device's history record, so the lookup finds nothing.
    EXPECT_EQ(m_history.FindDevice(kLocalMac), -1);
    EXPECT_GE(clock.elapsed(), 100);
}

// The pattern has to cover the whole name, and letter case does not count: B.IMG matches *.img,
// while f.img.txt does not because of what follows. The blank in the last pattern is taken
// literally, so "d. nvm" is listed and "e.nvm" is not. A bare "img" lacks the dot.
TEST(FirmwareFileFilter, PatternsMatchAsWritten)
{
    const QString filter = QString::fromLatin1(CFirmwareUpgradeDlg::kFileFilter);
    const struct
    {
        const char* name;
        bool listed;
    } cases[] = {{"a.img", true},  {"B.IMG", true},      {"c.ftp", true}, {"d. nvm", true},
                 {"e.nvm", false}, {"f.img.txt", false}, {"img", false},  {"g.im", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CFirmwareUpgradeDlg::fileMatchesFilter(QString::fromLatin1(c.name), filter), c.listed)
            << c.name;
}

TEST(FirmwareFileDialog, RefusesANameInAMissingFolderAndStaysOpen)
{
    TempAppFolder app;
    FileDialogAnswer answer;
    // The answer has to be arranged first, because chooseFile returns only after its dialog has
    // closed. The relative name is resolved against the start folder, so the message names the
    // missing folder under the application root.
    answerFileDialog(QStringLiteral("missing/new.img"), answer);
    const QString chosen = CFirmwareUpgradeDlg::chooseFile(
        nullptr, app.root(), QString::fromLatin1(CFirmwareUpgradeDlg::kFileFilter));
    // If no dialog was seen, the other fields of answer say nothing about it.
    ASSERT_TRUE(answer.dialogSeen);
    EXPECT_EQ(answer.message, UiFileDialog::missingFolderText(app.path("missing")));
    EXPECT_TRUE(answer.stayedOpen);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_FALSE(app.exists("missing"));
}

TEST(FirmwareFileDialog, ShowsTheFilterNameAndAsksBeforeTakingANewName)
{
    TempAppFolder app;
    const QString filter = QString::fromLatin1(CFirmwareUpgradeDlg::kFileFilter);
    QString shownFilter, suffix, question;
    // Runs inside the event loop of the file dialog that chooseFile opens further down.
    QTimer::singleShot(100, [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(fd, nullptr);
        auto* types = fd->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        shownFilter = types->currentText();
        suffix = fd->defaultSuffix();
        auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("new"));
        // Return on the name field opens the question box, which blocks the key press until it is
        // answered. The timer that clicks Yes must therefore be set before the key is sent.
        QTimer::singleShot(100, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            question = box->text();
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
        QTest::keyClick(name, Qt::Key_Return);
    });
    const QString chosen = CFirmwareUpgradeDlg::chooseFile(nullptr, app.root(), filter);

    EXPECT_EQ(shownFilter, QStringLiteral("Img Files (*.img,*.ftp,*. nvm)"));
    // The default suffix agrees with the first pattern, *.img. It is what turns the typed "new"
    // into "new.img" in both the question and the result.
    EXPECT_EQ(suffix, QStringLiteral("img"));
    EXPECT_TRUE(question.contains(QStringLiteral("new.img")));
    EXPECT_EQ(chosen, app.path("new.img"));
    EXPECT_FALSE(app.exists("new.img")); // only the name is taken
}
