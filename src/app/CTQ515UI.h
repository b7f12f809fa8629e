#pragma once
// The main window: a tabbed sheet holding the pages, with one "Exit" button, a minimize box and
// no help.

#include <QDialog>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;
struct AppContext;

class CTQ515UI : public QDialog
{
    Q_OBJECT

public:
    // caption is the sheet's initial caption; the window sets its full title itself.
    CTQ515UI(AppContext& ctx, const QString& caption, QWidget* parent = nullptr);
    ~CTQ515UI() override;

    QTabWidget* tabs() const { return m_tabs; }
    QPushButton* exitButton() const { return m_exit; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addPages(AppContext& ctx);

    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_exit = nullptr;
};
