// The main window through real events: title, icon, tabs in order, one "Exit" button, no help.

#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "app/CTQ515UI.h"
#include "history/DeviceHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Records the key presses that arrive at the widget it filters. A key taken earlier on its way
// leaves no entry, which is how the F1 test tells a swallowed key from a delivered one.
class KeySpy : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        // False passes the event on, so the watched page behaves as it would without the spy.
        return false;
    }
    QList<int> keys;
};

// Gives each test its own folder, state, history and prompter, with a main window built on them
// but not yet shown.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs with a
        // null m_window.
        ASSERT_TRUE(m_dir.installTools());
        ASSERT_TRUE(m_dir.installFile(QStringLiteral(ZEPH60_RESOURCES_DIR "/plcsim.json"),
                                      QStringLiteral("resources/plcsim.json")));
        m_window = std::make_unique<CTQ515UI>(m_ctx, QStringLiteral("ZEPH60"));
    }

    TempAppFolder m_dir;
    RecordingPrompter m_prompter;
    AppState m_state;
    DeviceHistory m_history;
    // Built from the members above, so it must stay below them. m_window comes last and is
    // therefore destroyed first, while the context still exists.
    AppContext m_ctx{m_dir.folder(), m_state, m_history, m_prompter};
    std::unique_ptr<CTQ515UI> m_window;
};

TEST_F(MainWindow, TitleIconTabsAndOneExitButton)
{
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Quelvan ZEPH60 Configuration Utility"));
    EXPECT_FALSE(m_window->windowIcon().isNull());
    EXPECT_TRUE(m_window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(m_window->windowFlags() & Qt::WindowContextHelpButtonHint);

    // The five pages in order, the Main page first and shown.
    const QStringList order = {QStringLiteral("Main"), QStringLiteral("Security"), QStringLiteral("QoS"),
                               QStringLiteral("Diagnostics"), QStringLiteral("About")};
    auto* tabs = m_window->findChild<QTabWidget*>(QStringLiteral("pagesTabWidget"));
    ASSERT_NE(tabs, nullptr);
    QStringList shown;
    for (int i = 0; i < tabs->count(); ++i)
        shown << tabs->tabText(i);
    // Comparing whole lists catches a missing, an extra and a misplaced tab alike.
    EXPECT_EQ(shown, order);
    EXPECT_EQ(tabs->currentIndex(), 0);

    auto* box = m_window->findChild<QDialogButtonBox*>(QStringLiteral("sheetButtonBox"));
    ASSERT_NE(box, nullptr);
    const QList<QAbstractButton*> buttons = box->buttons();
    // Fatal, because front() below needs an element.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), QStringLiteral("Exit"));
    EXPECT_TRUE(buttons.front()->isVisible());
    EXPECT_EQ(box->buttonRole(buttons.front()), QDialogButtonBox::RejectRole);
}

// A label's text reaches assistive software as its name, also once the text has changed: no
// label hides it behind a fixed name.
TEST_F(MainWindow, EveryLabelExposesTheTextItShows)
{
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    int checked = 0;
    for (QLabel* label : m_window->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) // pictures, named for what they show
            continue;
        // The change comes before the name is read: a fixed accessible name would still give the
        // old text and fail the comparison.
        label->setText(label->text() + QStringLiteral(" changed"));
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(read, nullptr);
        QString shown = label->text();
        // The name is expected without mnemonic marks: a label set to "&Name changed" must be read
        // as "Name changed".
        shown.remove(QLatin1Char('&'));
        EXPECT_EQ(read->text(QAccessible::Name), shown) << label->objectName().toStdString();
        ++checked;
    }
    // Keeps the test from passing on a window where the loop found few or no labels with text.
    EXPECT_GT(checked, 20);
}

TEST_F(MainWindow, F1IsSwallowedOnEveryPage)
{
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    auto* tabs = m_window->tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QWidget* page = tabs->widget(i);
        KeySpy spy;
        // The spy lives for one page only, so its list starts empty for each tab.
        page->installEventFilter(&spy);
        QTest::keyClick(page, Qt::Key_F1);
        QTest::keyClick(page, Qt::Key_A);
        page->removeEventFilter(&spy);
        // The A proves that keys do reach the page, so the missing F1 was swallowed and not merely
        // lost. An F1 that got through would make the list two entries long.
        EXPECT_EQ(spy.keys, QList<int>{Qt::Key_A}) << tabs->tabText(i).toStdString();
        EXPECT_TRUE(m_window->isVisible());
    }
    // Nor may F1 have led to a message through the prompter on any of the pages.
    EXPECT_TRUE(m_prompter.prompts().empty());
}

TEST_F(MainWindow, ExitEndsTheModalRun)
{
    auto* exit = m_window->findChild<QPushButton*>(QStringLiteral("exitButton"));
    ASSERT_NE(exit, nullptr);
    // exec() blocks in its own event loop, so the click has to be scheduled beforehand; the zero
    // timer fires once that loop runs. The captured references stay valid because exec() returns
    // before the test does.
    QTimer::singleShot(0, m_window.get(), [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        QTest::mouseClick(exit, Qt::LeftButton);
    });
    // Returning at all shows that the click ended the loop; Rejected matches the button's reject
    // role.
    EXPECT_EQ(m_window->exec(), QDialog::Rejected);
    EXPECT_FALSE(m_window->isVisible());
}

} // namespace
