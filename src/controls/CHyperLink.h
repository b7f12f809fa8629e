#pragma once
// A text that works as a web link: blue at rest, red and underlined under the pointer, purple while
// pressed, the address as its tooltip, and the address opened by the desktop when clicked.

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <optional>

class CHyperLink : public QLabel
{
    Q_OBJECT

public:
    explicit CHyperLink(QWidget* parent = nullptr);

    void SetLinkText(const QString& text);
    void SetURL(const QString& address);
    void SetLinkFont(const QString& face, int pixelHeight, int weight, bool italic);
    // Opens the address through the desktop: 0 when one is set, -1 otherwise.
    int OpenURL();

    // Greyed and inert: no colours, no cursor changes, no opening. Disabling the widget turns it on.
    void SetDisabledLook(bool on);
    bool DisabledLook() const { return m_disabledLook; }
    bool Hovering() const { return m_hovering; }
    bool Pressed() const { return m_pressed; }
    QString LinkText() const;
    QString URL() const { return m_url.value_or(QString()); }
    // The colour the text is drawn in now.
    QColor CurrentTextColor() const;
    bool Underlined() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // After every click, once the address (if any) was handed to the desktop.
    void clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QSize FittedSize() const;
    void ShowHandCursor();
    void TextChanged();

    std::optional<QString> m_text;
    std::optional<QString> m_url;
    QFont m_font;
    QColor m_linkColor{0, 0, 255};
    QColor m_hoverColor{255, 0, 0};
    QColor m_pressedColor{200, 0, 225};
    std::optional<QCursor> m_previousCursor;
    bool m_handShown = false;
    bool m_hovering = false;
    bool m_pressed = false;
    bool m_disabledLook = false;
    bool m_resizePending = true;
};
