// Every page and window on the demo network, at the default font and at one half as large again:
// no label or line edit shows a text wider (or, wrapped, taller) than itself.

#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "app/CTQ515UI.h"
#include "bridge/UiWaitProgress.h"
#include "firmware/CFirmwareUpgradeDlg.h"
#include "history/DeviceHistory.h"
#include "map/CNetworkMap.h"
#include "rates/CLinkHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// "name: text (needs W x H, has w x h)" for a label whose text does not fit, else empty.
QString labelClipped(const QLabel* label)
{
    QString text = label->text();
    if (text.isEmpty() || !label->isVisible())
        return QString();
    if (label->buddy())
        text.remove(QLatin1Char('&'));
    const QRect room = label->contentsRect().marginsRemoved(
        QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
    const QFontMetricsF fm(label->font());
    double width = 0;
    double height = 0;
    if (label->wordWrap()) {
        // Laid out at the label's own width, as it draws; a word longer than the width sticks out.
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setPlainText(text);
        doc.setTextWidth(room.width());
        width = doc.idealWidth();
        height = doc.size().height();
    } else {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& line : lines)
            width = std::max(width, fm.horizontalAdvance(line));
        height = lines.size() * fm.lineSpacing() - fm.leading();
    }
    if (std::ceil(width) <= room.width() && std::ceil(height) <= room.height() + 1)
        return QString();
    return QStringLiteral("%1: \"%2\" (needs %3 x %4, has %5 x %6)")
        .arg(nameOf(label), text)
        .arg(std::ceil(width))
        .arg(std::ceil(height))
        .arg(room.width())
        .arg(room.height());
}

QString lineEditClipped(const QLineEdit* edit)
{
    if (edit->text().isEmpty() || !edit->isVisible())
        return QString();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins());
    // QLineEdit keeps 2 pixels clear on either side and scrolls once text and cursor need more.
    const int room = contents.width() - 2 * 2;
    const int needed = int(std::ceil(QFontMetricsF(edit->font()).horizontalAdvance(edit->text()))) + 1;
    if (needed <= room)
        return QString();
    return QStringLiteral("%1: \"%2\" (needs %3, has %4)")
        .arg(nameOf(edit), edit->text())
        .arg(needed)
        .arg(room);
}

// What of a window's texts is cut; `shown` counts the texts looked at.
QStringList clippedTexts(const QWidget* top, int& shown)
{
    QStringList out;
    for (const QLabel* label : top->findChildren<QLabel*>()) {
        shown += label->isVisible() && !label->text().isEmpty();
        if (const QString c = labelClipped(label); !c.isEmpty())
            out << c;
    }
    for (const QLineEdit* edit : top->findChildren<QLineEdit*>()) {
        shown += edit->isVisible() && !edit->text().isEmpty();
        if (const QString c = lineEditClipped(edit); !c.isEmpty())
            out << c;
    }
    return out;
}

class TextFits : public ::testing::TestWithParam<double>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.installTools());
        ASSERT_TRUE(m_dir.installFile(QStringLiteral(ZEPH60_RESOURCES_DIR "/plcsim.json"),
                                      QStringLiteral("resources/plcsim.json")));
        m_font = QApplication::font();
        QFont scaled = m_font;
        scaled.setPointSizeF(m_font.pointSizeF() * GetParam());
        QApplication::setFont(scaled);
    }
    void TearDown() override { QApplication::setFont(m_font); }

    // Shows a window and says what of it is cut, under its name.
    QStringList shownClipped(QWidget* w, const QString& name)
    {
        w->show();
        if (!QTest::qWaitForWindowExposed(w))
            return {name + QStringLiteral(": not shown")};
        QTest::qWait(50);
        QStringList found = clippedTexts(w, m_shown);
        for (QString& f : found)
            f.prepend(name + QStringLiteral(" / "));
        return found;
    }

    TempAppFolder m_dir;
    RecordingPrompter m_prompter;
    AppState m_state;
    DeviceHistory m_history;
    AppContext m_ctx{m_dir.folder(), m_state, m_history, m_prompter};
    QFont m_font;
    int m_shown = 0;
};

TEST_P(TextFits, NoLabelOrLineEditShowsMoreTextThanItHasRoomFor)
{
    CTQ515UI window(m_ctx, QStringLiteral("ZEPH60"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_state.ready == 1; }, 20000)) << "the demo network is found";
    QStringList found;
    QTabWidget* tabs = window.tabs();
    int pages = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        found << shownClipped(&window, tabs->tabText(i));
        ++pages;
    }
    EXPECT_EQ(pages, 5);

    // The reference image of the application folder, as the dialog opens on it.
    m_state.referenceImageName = QStringLiteral("ZEPH60_s2_2_5_cvs.img");
    m_state.referenceImagePath = m_dir.path(QStringLiteral("Firmware/ZEPH60_s2_2_5_cvs.img"));
    {
        CFirmwareUpgradeDlg dialog(m_ctx, &window);
        found << shownClipped(&dialog, QStringLiteral("Firmware Upgrade"));
    }
    {
        const std::unique_ptr<QDialog> box(UiWaitProgress::makeBox(&window));
        found << shownClipped(box.get(), QStringLiteral("wait box"));
    }
    {
        CNetworkMap map(m_ctx, &window);
        map.refresh(m_state.links);
        found << shownClipped(&map, QStringLiteral("Network map"));
    }
    {
        CLinkHistory history(m_ctx, &window);
        history.showDevice(m_state.current().mac.text().toLatin1());
        found << shownClipped(&history, QStringLiteral("Link history"));
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(m_shown, 30) << "texts looked at";
}

INSTANTIATE_TEST_SUITE_P(DefaultAndLargeFont, TextFits, ::testing::Values(1.0, 1.5),
                         [](const ::testing::TestParamInfo<double>& param) {
                             return param.param == 1.0 ? std::string("DefaultFont")
                                                       : std::string("FontTimes1_5");
                         });

// The wait box draws a frame of its own: where no window manager frames it, its edge still
// stands out from the list behind it.
TEST(WaitBox, HasAFrameOfItsOwn)
{
    const std::unique_ptr<QDialog> box(UiWaitProgress::makeBox(nullptr));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const QImage image = box->grab().toImage();
    const QColor ground = box->palette().color(QPalette::Window);
    int edge = 0;
    const int w = image.width();
    const int h = image.height();
    for (int x = 0; x < w; ++x)
        edge += image.pixelColor(x, 0) != ground;
    for (int y = 0; y < h; ++y)
        edge += image.pixelColor(0, y) != ground;
    EXPECT_GT(edge, (w + h) * 9 / 10) << "top and left edges differ from the window's colour";
}

} // namespace
