#include "QosNetwork.h"

#include "bridge/OutputReaders.h"
#include "qos/CQoS.h"
#include "qos/QosApplyCommand.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Compared as a whole, so the blank before the line break belongs to the text.
const QString kPortMessage = QStringLiteral("Please input the port/pattern between 1 and 65535, \nPlease "
                                            "don't use the same port number in other items.");

struct QosPage : ::testing::Test
{
    void SetUp() override
    {
        // The network and the local device must be ready before the page is built and shown,
        // because the page takes its first values from that state.
        ASSERT_TRUE(net.install()) << "stand-in tools not built";
        net.readyLocal();
        net.addRemote(kDirectMac);
        // The page is a tab after another, as in the main window: switching tabs shows and hides it.
        tabs.addTab(new QWidget, QStringLiteral("Main"));
        page = new CQoS(net.ctx);
        tabs.addTab(page, QStringLiteral("QoS"));
        tabs.setCurrentIndex(1);
        tabs.show();
        tabs.activateWindow();
        // Keyboard focus, on which most helpers depend, needs a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    }

    // Looks a widget up by its object name, so the names here must match those the page sets. A
    // missing one is reported by name before the caller uses the pointer.
    template <typename T> T* find(const QString& name)
    {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QComboBox* ruleList() { return find<QComboBox>(QStringLiteral("ruleList")); }
    QComboBox* itemKindList() { return find<QComboBox>(QStringLiteral("itemKindList")); }
    // Items count from 1 to 6 in the object names, while the lists in the tests count from 0;
    // hence the at(k - 1) further down.
    QLineEdit* edit(int item) { return find<QLineEdit>(QStringLiteral("patternEdit%1").arg(item)); }
    QComboBox* priority(int item) { return find<QComboBox>(QStringLiteral("priorityList%1").arg(item)); }
    QString patternLabel() { return find<QLabel>(QStringLiteral("patternLabel"))->text(); }

    // Chooses an entry with the keyboard, as a user stepping through the list does.
    void choose(QComboBox* list, int index)
    {
        // Home goes to the first entry and each Down moves one on, so index 2 is Home, Down, Down.
        // The page also reacts to the entries passed on the way. A disabled list ignores the keys,
        // which the check at the end reports.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(list->currentIndex(), index);
    }
    void typeInto(int item, const QString& text)
    {
        // The old text is selected and deleted first, so an empty text simply clears the field.
        // Keys are used because setText() would get round the field's input filter, which the
        // "8a0" test relies on.
        QLineEdit* e = edit(item);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    // Apply has finished when this returns, so the tests look at prompts and files straight
    // afterwards.
    void clickApply() { QTest::mouseClick(find<QPushButton>(QStringLiteral("applyButton")), Qt::LeftButton); }

    QStringList patterns()
    {
        QStringList t;
        for (int k = 1; k <= 6; ++k)
            t << edit(k)->text();
        return t;
    }
    QStringList priorities()
    {
        // A list without a selection has an empty current text, so kEmpty here means that no
        // priority is chosen in any item.
        QStringList t;
        for (int k = 1; k <= 6; ++k)
            t << priority(k)->currentText();
        return t;
    }
    QList<bool> editsEnabled()
    {
        QList<bool> e;
        for (int k = 1; k <= 6; ++k)
            e << edit(k)->isEnabled();
        return e;
    }
    QList<bool> prioritiesEnabled()
    {
        QList<bool> e;
        for (int k = 1; k <= 6; ++k)
            e << priority(k)->isEnabled();
        return e;
    }
    // Leave the page for another tab and come back.
    void reshow()
    {
        // Coming back loads net.state again and discards choices that were not applied.
        tabs.setCurrentIndex(0);
        tabs.setCurrentIndex(1);
    }

    // Declared before the tabs, so it is destroyed after them and outlives the page that was built
    // on its context.
    QosNetwork net;
    QTabWidget tabs;
    // Owned by the tab widget once added; not to be deleted here.
    CQoS* page = nullptr;
};

const QList<bool> kAll(6, true);
const QList<bool> kNone(6, false);
// Null strings compare equal to the empty texts that the widgets return.
const QStringList kEmpty(6, QString());

TEST_F(QosPage, StartsWithUdpHighAndNothingToEdit)
{
    // The device still holds the zero-filled state, which reads as UDP high priority.
    EXPECT_EQ(ruleList()->count(), 6);
    EXPECT_EQ(ruleList()->currentText(), QStringLiteral("UDP priority"));
    EXPECT_TRUE(itemKindList()->isEnabled());
    EXPECT_EQ(itemKindList()->currentText(), QStringLiteral("UDP high priority"));
    EXPECT_EQ(editsEnabled(), kNone);
    EXPECT_EQ(prioritiesEnabled(), kNone);
    EXPECT_EQ(priorities(), kEmpty);
    // The six entries are there even while the list is disabled and nothing is selected. The index
    // is one below the number shown: index 0 is "1(low)", index 5 is "6(high)".
    QStringList entries;
    for (int i = 0; i < priority(1)->count(); ++i)
        entries << priority(1)->itemText(i);
    EXPECT_EQ(entries, (QStringList{"1(low)", "2", "3", "4", "5", "6(high)"}));
}

TEST_F(QosPage, NotReadyShowsNothingNewAndApplySendsNothing)
{
    net.state.ready = 0;
    // A rule that differs from the one on show. If the page loaded the state although it is not
    // ready, the list would change to TOS.
    net.state.current().qos[0].kind = QosRuleKind::Tos;
    reshow();
    EXPECT_EQ(ruleList()->currentText(), QStringLiteral("UDP priority"));
    clickApply();
    EXPECT_EQ(net.prompter.count(), 0u);
    // Rsp0.tmp would hold the answer to a first request, so its absence shows that none was sent.
    EXPECT_FALSE(net.temp.exists(QStringLiteral("Rsp0.tmp")));
}

TEST_F(QosPage, TypingIntoAPatternEnablesItsPriorityAtHighest)
{
    choose(ruleList(), 2); // TCP priority
    choose(itemKindList(), 3);
    EXPECT_EQ(patternLabel(), QStringLiteral("TCP Port:"));
    EXPECT_EQ(editsEnabled(), kAll);
    EXPECT_FALSE(priority(3)->isEnabled());

    typeInto(3, QStringLiteral("8a0")); // letters are not taken
    EXPECT_EQ(edit(3)->text(), QStringLiteral("80"));
    EXPECT_TRUE(priority(3)->isEnabled());
    // The list goes from no selection to index 5 as soon as its own pattern has text; the
    // neighbouring item stays disabled.
    EXPECT_EQ(priority(3)->currentText(), QStringLiteral("6(high)"));
    EXPECT_FALSE(priority(2)->isEnabled());

    // Two key presses take "80" to "8" and then to nothing. Only the empty field disables the list
    // again and removes its selection.
    QTest::keyClick(edit(3), Qt::Key_Backspace);
    QTest::keyClick(edit(3), Qt::Key_Backspace);
    EXPECT_FALSE(priority(3)->isEnabled());
    EXPECT_EQ(priority(3)->currentIndex(), -1);
}

TEST_F(QosPage, ChangingTheItemKindEmptiesEveryPattern)
{
    choose(ruleList(), 1);
    choose(itemKindList(), 2);
    EXPECT_EQ(patternLabel(), QStringLiteral("UDP Port:"));
    typeInto(1, QStringLiteral("53"));
    typeInto(6, QStringLiteral("5060"));
    // Source port and destination port both use the fields, yet the texts are not carried from one
    // to the other. The fields stay enabled, while the priority lists lose their selection along
    // with the text.
    choose(itemKindList(), 3);
    EXPECT_EQ(patterns(), kEmpty);
    EXPECT_EQ(prioritiesEnabled(), kNone);
    EXPECT_EQ(editsEnabled(), kAll);
    // Index 1 is the low priority of the whole protocol. It takes no ports, so the fields are
    // disabled and the label is neutral again.
    choose(itemKindList(), 1);
    EXPECT_EQ(patternLabel(), QStringLiteral("Pattern:"));
    EXPECT_EQ(editsEnabled(), kNone);
}

TEST_F(QosPage, TosShowsAndSendsItsFixedPriorities)
{
    choose(ruleList(), 4);
    EXPECT_FALSE(itemKindList()->isEnabled());
    // The page fills these in itself, and neither the patterns nor the priorities can be edited.
    EXPECT_EQ(patterns(), (QStringList{"7", "6", "5", "4", "3&2", "1&0"}));
    EXPECT_EQ(priorities(), (QStringList{"6(high)", "5", "4", "3", "2", "1(low)"}));
    EXPECT_EQ(editsEnabled(), kNone);
    EXPECT_EQ(prioritiesEnabled(), kNone);

    clickApply();
    EXPECT_EQ(net.prompter.texts(), QStringList{QosApplyCommand::successText()});
    // One click has to reach the remote device as well as the local one, so both are dumped and
    // compared.
    for (const QByteArray& mac : {kLocalMac, kDirectMac}) {
        ASSERT_TRUE(net.dump(mac));
        QByteArray prios;
        OutputReaders::readKeyValue("CUSTOM_0_CLASS_PRIO=", prios,
                                    net.temp.path(QStringLiteral("ihcp_client.tmp")), net.prompter);
        // The quotes and commas are part of the stored value and have to match too.
        EXPECT_EQ(prios, "'2','1','2','2','3','4','5','6'");
    }
}

TEST_F(QosPage, DscpShowsTwoInEveryEnabledPriorityList)
{
    choose(ruleList(), 5);
    EXPECT_EQ(patterns(), (QStringList{"63-56", "55-48", "47-40", "39-32", "31-16", "15-0"}));
    EXPECT_EQ(priorities(), QStringList(6, QStringLiteral("2")));
    EXPECT_EQ(editsEnabled(), kNone);
    EXPECT_EQ(prioritiesEnabled(), kAll);
    // Going on to "No prioritization" must remove the fixed patterns and the selections that DSCP
    // left behind.
    choose(ruleList(), 0);
    EXPECT_EQ(patterns(), kEmpty);
    EXPECT_EQ(prioritiesEnabled(), kNone);
    EXPECT_EQ(priorities(), kEmpty);
}

TEST_F(QosPage, PortValidationRefusesAndFocusesTheFailingItem)
{
    struct Case
    {
        const char* name;
        QStringList texts; // Items 1 to 6
        // The item that must get the focus, counted from 1 as on the page.
        int failing;       // 1..6
    };
    // With all items empty the first is blamed, since at least one port is needed. "080" is
    // refused although its value is 80, and 65536 is one above the range. Of two equal ports the
    // later one counts as wrong: 554 in items 2 and 5 points to 5.
    const Case cases[] = {
        {"AllEmpty", {"", "", "", "", "", ""}, 1},
        {"Zero", {"0", "", "", "", "", ""}, 1},
        {"LeadingZero", {"", "", "080", "", "", ""}, 3},
        {"TooBig", {"", "65536", "", "", "", ""}, 2},
        {"DuplicateInItems2And5", {"", "554", "80", "", "554", ""}, 5},
    };
    choose(ruleList(), 1);
    choose(itemKindList(), 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net.prompter.clear();
        // Each item is typed anew, including the empty ones, so no text of the previous case
        // remains.
        for (int k = 1; k <= 6; ++k)
            typeInto(k, c.texts.at(k - 1));
        // The focus starts on an item other than the failing one, so the check below cannot pass
        // just because the focus was already there.
        edit(c.failing == 1 ? 6 : 1)->setFocus();
        clickApply();
        EXPECT_EQ(net.prompter.texts(), QStringList{kPortMessage});
        EXPECT_EQ(page->focusWidget(), edit(c.failing));
        EXPECT_FALSE(net.temp.exists(QStringLiteral("Rsp0.tmp"))); // nothing sent
    }

    net.prompter.clear();
    // The upper limit itself is accepted, and empty items are fine as long as one port is given.
    // They come back as 0 in portValues().
    for (int k = 1; k <= 6; ++k)
        typeInto(k, k == 4 ? QStringLiteral("65535") : QString());
    clickApply();
    EXPECT_EQ(net.prompter.texts(), QStringList{QosApplyCommand::successText()});
    EXPECT_EQ(page->portValues(), (std::array<int, 6>{0, 0, 0, 65535, 0, 0}));
}

// What the user does on the page, and what the page shows for it once read back from the devices.
struct PageRule
{
    const char* name;
    // Index in the rule list, from 0 for no prioritization to 5 for DSCP.
    int rule;
    int itemKind; // -1: not chosen
    // Empty entries are skipped, not typed.
    QStringList typed;
    QList<int> prioritiesChosen; // per item, -1: left as it is
    QString ruleText;
    // Empty for rules that have no item kind, whose list is then disabled.
    QString itemKindText;
    QString label;
    QStringList shownPatterns;
    QStringList shownPriorities;
    QList<bool> editsOn;
    QList<bool> prioritiesOn;
};

// Chosen priorities are indexes, shown ones are texts: in "UdpSourcePort" index 2 comes back as
// "3" and index 0 as "1(low)". In "UdpDestinationPort" port 1 is typed and no priority chosen, so
// it keeps the "6(high)" set by typing.
std::vector<PageRule> pageRules()
{
    const QStringList none = kEmpty;
    const QList<int> keep(6, -1);
    const QStringList tosTexts{"7", "6", "5", "4", "3&2", "1&0"};
    const QStringList dscpTexts{"63-56", "55-48", "47-40", "39-32", "31-16", "15-0"};
    return {
        {"NoPrioritization", 0, -1, none, keep, "No prioritization", "", "Pattern:", none, none, kNone,
         kNone},
        {"UdpHigh", 1, 0, none, keep, "UDP priority", "UDP high priority", "Pattern:", none, none, kNone,
         kNone},
        {"UdpLow", 1, 1, none, keep, "UDP priority", "UDP low priority", "Pattern:", none, none, kNone,
         kNone},
        {"UdpSourcePort",
         1,
         2,
         {"53", "", "", "", "", "5060"},
         {2, -1, -1, -1, -1, 0},
         "UDP priority",
         "UDP source port priority",
         "UDP Port:",
         {"53", "", "", "", "", "5060"},
         {"3", "", "", "", "", "1(low)"},
         kAll,
         {true, false, false, false, false, true}},
        {"UdpDestinationPort",
         1,
         3,
         {"1", "", "", "", "", ""},
         keep,
         "UDP priority",
         "UDP destination port priority",
         "UDP Port:",
         {"1", "", "", "", "", ""},
         {"6(high)", "", "", "", "", ""},
         kAll,
         {true, false, false, false, false, false}},
        {"TcpHigh", 2, 0, none, keep, "TCP priority", "TCP high priority", "Pattern:", none, none, kNone,
         kNone},
        {"TcpLow", 2, 1, none, keep, "TCP priority", "TCP low priority", "Pattern:", none, none, kNone,
         kNone},
        {"TcpSourcePortItems2And4",
         2,
         2,
         {"", "21", "", "443", "", ""},
         {-1, 1, -1, 3, -1, -1},
         "TCP priority",
         "TCP source port priority",
         "TCP Port:",
         {"", "21", "", "443", "", ""},
         {"", "2", "", "4", "", ""},
         kAll,
         {false, true, false, true, false, false}},
        {"TcpDestinationPort",
         2,
         3,
         {"554", "", "80", "", "", ""},
         {5, -1, 3, -1, -1, -1},
         "TCP priority",
         "TCP destination port priority",
         "TCP Port:",
         {"554", "", "80", "", "", ""},
         {"6(high)", "", "4", "", "", ""},
         kAll,
         {true, false, true, false, false, false}},
        {"Ieee8021p", 3, -1, none, keep, "802.1p prioritization", "", "Pattern:", none, none, kNone, kNone},
        {"Tos",
         4,
         -1,
         none,
         keep,
         "TOS",
         "",
         "Pattern:",
         tosTexts,
         {"6(high)", "5", "4", "3", "2", "1(low)"},
         kNone,
         kNone},
        {"Dscp",
         5,
         -1,
         none,
         {0, 1, 2, 3, 4, 5},
         "DSCP",
         "",
         "Pattern:",
         dscpTexts,
         {"1(low)", "2", "3", "4", "5", "6(high)"},
         kNone,
         kAll},
    };
}

TEST_F(QosPage, EveryRuleAppliedIsShownAgainFromWhatTheDeviceReports)
{
    for (const PageRule& r : pageRules()) {
        SCOPED_TRACE(r.name);
        net.prompter.clear();
        // Start each rule from another, so nothing shown is left over.
        choose(ruleList(), r.rule == 5 ? 4 : 5);
        choose(ruleList(), r.rule);
        if (r.itemKind >= 0)
            choose(itemKindList(), r.itemKind);
        // Patterns come after the item kind, which would empty them, and before the priorities,
        // because for a port rule a list cannot be operated until its item has text.
        for (int k = 1; k <= 6; ++k)
            if (!r.typed.at(k - 1).isEmpty())
                typeInto(k, r.typed.at(k - 1));
        for (int k = 1; k <= 6; ++k)
            if (r.prioritiesChosen.at(k - 1) >= 0)
                choose(priority(k), r.prioritiesChosen.at(k - 1));
        clickApply();
        ASSERT_EQ(net.prompter.texts(), QStringList{QosApplyCommand::successText()});

        // Read back as the next refresh does, over a state that holds nothing of what was applied.
        const QosCriteria applied = net.state.current().qos;
        net.state.current().qos = QosCriteria{};
        // The dump writes the local device's settings to the folder from which the decoder then
        // fills the state, so it has to come first.
        ASSERT_TRUE(net.dump(kLocalMac));
        DecodeQosCriteria(net.ctx.folder, net.state, kAdapter, net.prompter);
        EXPECT_EQ(net.state.current().qos[0].kind, applied[0].kind);
        EXPECT_EQ(net.state.current().qos[1].kind, applied[1].kind);
        // The remote device must report the same criteria as the local one, items included.
        EXPECT_EQ(net.decoded(kDirectMac), net.state.current().qos);
        // The page still shows what was typed. Only a reload makes the following checks speak for
        // the decoded state.
        reshow();

        EXPECT_EQ(ruleList()->currentText(), r.ruleText);
        EXPECT_EQ(itemKindList()->currentText(), r.itemKindText);
        EXPECT_EQ(itemKindList()->isEnabled(), r.itemKind >= 0);
        EXPECT_EQ(patternLabel(), r.label);
        EXPECT_EQ(patterns(), r.shownPatterns);
        EXPECT_EQ(priorities(), r.shownPriorities);
        EXPECT_EQ(editsEnabled(), r.editsOn);
        EXPECT_EQ(prioritiesEnabled(), r.prioritiesOn);
    }
}

TEST_F(QosPage, NoPrioritizationAfterDscpIsShownAsSuch)
{
    choose(ruleList(), 5);
    clickApply();
    reshow();
    EXPECT_EQ(ruleList()->currentText(), QStringLiteral("DSCP"));
    choose(ruleList(), 0);
    clickApply();
    reshow();
    EXPECT_EQ(ruleList()->currentText(), QStringLiteral("No prioritization"));
    EXPECT_EQ(priorities(), kEmpty);
    // The device held DSCP before, so this shows that its second criterion reads as none after the
    // change.
    EXPECT_EQ(net.decoded(kLocalMac)[1].kind, QosRuleKind::NoCriterion);
}

TEST_F(QosPage, AChosenRuleSurvivesTheWindowComingBackButNotATabChange)
{
    // Put in the state but not yet visible: the page shows it only once it loads again, which
    // tells a reload from a mere repaint.
    net.state.current().qos[0].kind = QosRuleKind::Ieee8021p;
    choose(ruleList(), 5);
    ASSERT_EQ(priorities(), QStringList(6, QStringLiteral("2")));
    // Minimised and restored, then hidden and shown again: the page was never left.
    tabs.setWindowState(Qt::WindowMinimized);
    tabs.setWindowState(Qt::WindowNoState);
    tabs.hide();
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    EXPECT_EQ(ruleList()->currentText(), QStringLiteral("DSCP"));
    EXPECT_EQ(priorities(), QStringList(6, QStringLiteral("2")));
    EXPECT_EQ(prioritiesEnabled(), kAll);

    // DSCP was not applied, so a real tab change replaces it with the rule from the state and
    // clears the selections.
    reshow();
    EXPECT_EQ(ruleList()->currentText(), QStringLiteral("802.1p prioritization"));
    EXPECT_EQ(priorities(), kEmpty);
}

} // namespace
