/*
 * Paints a one-line text itself and opens its address when the left button is released over it.
 * The mouse handlers only set the hover and pressed flags, and painting derives colour and
 * underline from them. Text and font changes mark a resize that the next paint carries out. The
 * disabled look overrides hover, press and click while the widget itself stays enabled.
 */
#include "controls/CHyperLink.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent)
{
    m_font.setFamily(QStringLiteral("Arial"));
    m_font.setPixelSize(14);
    m_font.setWeight(QFont::Normal);
    m_font.setItalic(false);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    setTextFormat(Qt::PlainText);
    // Hovering starts in mouseMoveEvent, which needs moves to arrive with no button held.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CHyperLink::SetLinkText(const QString& text)
{
    m_text = text;
    setAccessibleName(text);
    TextChanged();
}

void CHyperLink::SetURL(const QString& address)
{
    m_url = address;
    setToolTip(address);
    setAccessibleDescription(address);
}

void CHyperLink::SetLinkFont(const QString& face, int pixelHeight, int weight, bool italic)
{
    // Starts from a fresh font so nothing of the previous one carries over. Size and weight are
    // clamped to values QFont accepts.
    m_font = QFont();
    m_font.setFamily(face);
    m_font.setPixelSize(std::max(1, pixelHeight));
    m_font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    m_font.setItalic(italic);
    m_font.setUnderline(false);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    TextChanged();
}

// 0 means that an address was handed over, not that the desktop managed to open it.
int CHyperLink::OpenURL()
{
    if (!m_url || m_url->isEmpty()) {
        return -1;
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(*m_url));
    return 0;
}

// Turning it on also drops hover, press and the hand cursor. After turning it off, hovering
// returns with the next mouse move.
void CHyperLink::SetDisabledLook(bool on)
{
    m_disabledLook = on;
    if (on) {
        m_hovering = false;
        m_pressed = false;
        if (m_handShown) {
            m_previousCursor ? setCursor(*m_previousCursor) : unsetCursor();
            m_handShown = false;
        }
    }
    update();
}

QString CHyperLink::LinkText() const
{
    // Falls back to the QLabel's own text until SetLinkText is called; an empty text set there
    // still counts as set.
    return m_text.value_or(text());
}

QColor CHyperLink::CurrentTextColor() const
{
    if (m_disabledLook) {
        return palette().color(QPalette::Dark);
    }
    if (m_hovering) {
        return m_pressed ? m_pressedColor : m_hoverColor;
    }
    return m_linkColor;
}

bool CHyperLink::Underlined() const
{
    return !m_disabledLook && m_hovering;
}

QSize CHyperLink::sizeHint() const
{
    return FittedSize();
}

QSize CHyperLink::FittedSize() const
{
    const QFontMetrics metrics(m_font);
    // A text 100 pixels wide in a font 15 high gives 121 x 18, because 15 + 2 is below the minimum
    // of 18.
    return {metrics.horizontalAdvance(LinkText()) + 21, std::max(metrics.height() + 2, 18)};
}

void CHyperLink::TextChanged()
{
    m_resizePending = true;
    updateGeometry();
    update();
}

void CHyperLink::paintEvent(QPaintEvent*)
{
    if (m_resizePending) {
        // Cleared before the resize, so the paint that follows does not resize again.
        m_resizePending = false;
        resize(FittedSize());
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.setFont(m_font);
    const QFontMetrics metrics(m_font);
    const QString shown = LinkText();
    const int textWidth = metrics.horizontalAdvance(shown);
    const int top = (height() - metrics.height()) / 2;
    const QColor color = CurrentTextColor();
    painter.setPen(color);
    painter.drawText(QRect(1, top, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (Underlined()) {
        // The two extra pixels in FittedSize make room for this line: a font 20 high gives a
        // height of 22, top 1 and the line at 21, the last pixel row.
        const int y = top + metrics.height();
        painter.drawLine(1, y, textWidth, y);
    }
}

void CHyperLink::ShowHandCursor()
{
    if (m_handShown) {
        return;
    }
    // cursor() also returns an inherited cursor, so the attribute tells whether the widget had its
    // own. If not, the cursor is unset later instead of restored.
    m_previousCursor = testAttribute(Qt::WA_SetCursor) ? std::optional<QCursor>(cursor()) : std::nullopt;
    setCursor(Qt::PointingHandCursor);
    m_handShown = true;
}

void CHyperLink::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_disabledLook) {
        ShowHandCursor();
        if (!m_hovering) {
            m_hovering = true;
            m_pressed = (e->buttons() & Qt::LeftButton) != 0;
            update();
        }
    }
    QLabel::mouseMoveEvent(e);
}

void CHyperLink::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && !m_disabledLook) {
        ShowHandCursor();
        m_pressed = true;
        update();
    }
    QLabel::mousePressEvent(e);
}

void CHyperLink::mouseDoubleClickEvent(QMouseEvent* e)
{
    QLabel::mouseDoubleClickEvent(e);
    mousePressEvent(e);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton) {
        return;
    }
    if (!m_disabledLook) {
        ShowHandCursor();
        m_pressed = false;
        update();
    }
    // Qt keeps sending the pointer to the widget that saw the press; a release outside is no click.
    if (!rect().contains(e->position().toPoint())) {
        return;
    }
    if (m_disabledLook) {
        return;
    }
    OpenURL();
    Q_EMIT clicked();
}

void CHyperLink::leaveEvent(QEvent* e)
{
    if (m_handShown) {
        m_previousCursor ? setCursor(*m_previousCursor) : unsetCursor();
        m_handShown = false;
    }
    if (m_hovering || m_pressed) {
        m_hovering = false;
        m_pressed = false;
        update();
    }
    QLabel::leaveEvent(e);
}

void CHyperLink::changeEvent(QEvent* e)
{
    // A disabled link stays a live widget drawn greyed, so it still gets the pointer and its tooltip.
    if (e->type() == QEvent::EnabledChange && !isEnabled()) {
        // The look stays on until SetDisabledLook(false) is called. A further EnabledChange finds
        // isEnabled() true and skips this branch, so enabling here does not loop.
        SetDisabledLook(true);
        setEnabled(true);
    }
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        TextChanged();
    }
    QLabel::changeEvent(e);
}
