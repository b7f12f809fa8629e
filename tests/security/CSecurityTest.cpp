/*
 * Drives the Security page with simulated mouse and key input and checks its texts, its edit and
 * what its buttons set off. The fixture prepares a simulated network, then puts the page in a tab
 * widget, because the page fills its edit when it is shown. Tests arrange the local and remote
 * devices, act on widgets found by object name, and then read the recorded prompts, the requests
 * sent and the page's own ID. The typed text and that ID are separate: typing alone leaves the ID
 * as it was.
 */
#include "security/CSecurity.h"
#include "SecurityNetwork.h"
#include "security/NetworkIdCommand.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CSecurityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(net.installTools()) << "stand-in tools not built";
        net.writeNetwork(SecurityNetwork::network());
        // The page is the second tab, as in the main window: switching tabs shows and hides it.
        tabs.addTab(new QWidget, QStringLiteral("Main"));
        page = new CSecurity(net.ctx);
        // The tab widget becomes the owner of the page here. The tab added first stays current, so
        // the page starts out hidden, and a test that depends on it being shown calls showPage().
        tabs.addTab(page, page->windowTitle());
        tabs.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    }

    // A gtest ASSERT cannot stand in a function that returns a value, hence the EXPECT with the
    // object name as its message. Both the name and the type T have to match.
    template <typename T> T* find(const char* name) const
    {
        auto* w = page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Selecting the tab that is already current changes nothing, so the first tab is selected
    // before the page. That way the page is shown anew even if it was in front.
    void showPage()
    {
        tabs.setCurrentIndex(0);
        tabs.setCurrentIndex(1);
    }
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

    // Declared before tabs and so destroyed after it: the page was given net.ctx and is deleted
    // together with its tab widget.
    SecurityNetwork net;
    QTabWidget tabs;
    CSecurity* page = nullptr;
};

TEST_F(CSecurityTest, ShowsThePageTexts)
{
    showPage();
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Security"));
    const struct
    {
        const char* name;
        const char* text;
    } labels[] = {
        {"introLabel", "Use this screen to create a Network ID that provides added security."},
        {"orDefaultLabel", "or"},
        {"sameNetworkIdLabel", "Each Powerline device in the network must use the same Network ID. "},
        {"setLocalLabel", "Apply this Network ID to the ZEPH device attached directly to this PC."},
        {"orSelectedLabel", "or"},
        {"setSelectedLabel", "Apply this Network ID to all the ZEPH devices in this network."},
    };
    for (const auto& l : labels)
        EXPECT_EQ(find<QLabel>(l.name)->text(), QLatin1String(l.text)) << l.name;
    EXPECT_EQ(find<QPushButton>("useDefaultButton")->text(), QStringLiteral("Use Default "));
    EXPECT_EQ(find<QPushButton>("setLocalButton")->text(), QStringLiteral("Set Local Device"));
    EXPECT_EQ(find<QPushButton>("setSelectedButton")->text(), QStringLiteral("Set Selected Devices"));
    EXPECT_EQ(find<QGroupBox>("setNetworkIdGroupBox")->title(), QStringLiteral("Set Network ID"));
    EXPECT_EQ(find<QGroupBox>("applyGroupBox")->title(), QStringLiteral("Apply this Network ID Setting"));
    EXPECT_FALSE(find<QLineEdit>("networkIdEdit")->accessibleName().isEmpty());
    EXPECT_FALSE(find<QWidget>("wordmarkPicture")->accessibleName().isEmpty());
    // No test device was made ready, so showing the page had no ID to put in the edit.
    EXPECT_TRUE(find<QLineEdit>("networkIdEdit")->text().isEmpty());
    // The search covers nested children too. A widget counts as visible only while its parents are
    // shown, which is why the page is brought to the front at the start.
    for (QWidget* w : page->findChildren<QWidget*>())
        EXPECT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
}

TEST_F(CSecurityTest, EditTakesAtMostTwentyCharacters)
{
    auto* edit = find<QLineEdit>("networkIdEdit");
    edit->setFocus();
    // Twenty-one letters are typed, and the last one, u, has to be dropped.
    QTest::keyClicks(edit, QStringLiteral("abcdefghijklmnopqrstu"));
    EXPECT_EQ(edit->text(), QStringLiteral("abcdefghijklmnopqrst"));
    EXPECT_EQ(page->networkIdText(), QString()); // taken over only by a set command
}

TEST_F(CSecurityTest, UseDefaultFillsTheEditAndSendsNothing)
{
    // The local ID differs from the default, so the text expected below can only come from the
    // button and not from the device.
    net.readyLocal("Elsewhere");
    click("useDefaultButton");
    EXPECT_EQ(find<QLineEdit>("networkIdEdit")->text(), QStringLiteral("HomeMeshNet"));
    EXPECT_EQ(page->networkIdText(), QStringLiteral("HomeMeshNet"));
    EXPECT_EQ(net.prompter.count(), 0u);
    EXPECT_TRUE(net.requests().isEmpty());
}

TEST_F(CSecurityTest, ShowingThePageTakesTheLocalNetworkIdOnlyWhenReady)
{
    auto* edit = find<QLineEdit>("networkIdEdit");
    // An ID is present in the state while the device is not ready, so the check below tests
    // readiness rather than a missing ID.
    net.state.current().networkId = "NotYetRead";
    showPage();
    EXPECT_TRUE(edit->text().isEmpty());

    net.readyLocal("LocalNet7");
    showPage();
    EXPECT_EQ(edit->text(), QStringLiteral("LocalNet7"));

    // Emptying the edit empties the page's text as well.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(CSecurityTest, RefusedIdPutsTheFocusBackInTheEdit)
{
    net.readyLocal();
    auto* edit = find<QLineEdit>("networkIdEdit");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("Home#1"));
    auto* button = find<QPushButton>("setLocalButton");
    // Focus leaves the edit before the click, so finding it there afterwards shows that the
    // refusal moved it back.
    button->setFocus();
    click("setLocalButton");
    EXPECT_EQ(net.prompter.texts(),
              QStringList{NetworkIdCommand::checkMessage(NetworkIdCommand::Check::SpaceOrHash)});
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(net.requests().isEmpty());
}

TEST_F(CSecurityTest, SetSelectedDevicesFromThePage)
{
    net.readyLocal();
    net.addRemote(kDirectMac, true, true);
    net.addRemote(kRelayedMac, false, true);
    // Being unselected, this device brings up the confirmation as the first of two prompts. No
    // answer is queued, and the command goes on as if OK had been clicked.
    net.addRemote(kOtherMac, true, false);
    auto* edit = find<QLineEdit>("networkIdEdit");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("FromPage"));
    click("setSelectedButton");

    ASSERT_EQ(net.prompter.count(), 2u);
    EXPECT_EQ(net.prompter.prompts()[0].buttons, PromptButtons::OkCancel);
    EXPECT_EQ(net.prompter.texts().at(1), NetworkIdCommand::successText());
    EXPECT_EQ(net.postTargets(),
              (QStringList{QLatin1String(kRelayedMac), QLatin1String(kDirectMac), QLatin1String(kLocalMac)}));
    EXPECT_EQ(net.discoveredNetworkId(kLocalMac), "FromPage");
    EXPECT_EQ(net.storedParam(kOtherMac, QStringLiteral("NET_ID_STR")), QStringLiteral("HomeMeshNet"));
    EXPECT_EQ(page->networkIdText(), QStringLiteral("FromPage"));
    EXPECT_EQ(net.state.refreshOnActivate, 1);
}

TEST_F(CSecurityTest, TypedIdSurvivesTheWindowComingBackButNotATabChange)
{
    net.readyLocal("LocalNet7");
    showPage();
    auto* edit = find<QLineEdit>("networkIdEdit");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Typed9"));
    // Minimised and restored, then hidden and shown again: the page was never left.
    tabs.setWindowState(Qt::WindowMinimized);
    tabs.setWindowState(Qt::WindowNoState);
    tabs.hide();
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    EXPECT_EQ(edit->text(), QStringLiteral("Typed9"));

    showPage();
    EXPECT_EQ(edit->text(), QStringLiteral("LocalNet7"));
}

} // namespace
