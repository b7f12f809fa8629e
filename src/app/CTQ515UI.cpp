/*
 * Builds the main dialog, five tab pages above one Exit button, and keeps help from opening in it.
 * The constructor creates the tabs and the button, has addPages fill the tabs with pages, most of
 * which share the caller's context, and last puts a filter on the whole application. That filter
 * stops help events before any widget of this window sees them, and event() repeats the test for
 * the window itself. The destructor takes the filter off first and then deletes the pages.
 */
#include "app/CTQ515UI.h"

#include "ProductSettings.h"
#include "controls/Artwork.h"
#include "controls/CAbout.h"
#include "diag/CDiag.h"
#include "main/CMain.h"
#include "qos/CQoS.h"
#include "security/CSecurity.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QIcon appIcon()
{
    QIcon icon;
    icon.addFile(QLatin1String(Artwork::kAppIcon32));
    icon.addFile(QLatin1String(Artwork::kAppIcon64));
    return icon;
}

// Qt offers a key as ShortcutOverride before it sends the KeyPress, so both are matched. Modifiers
// are not looked at: Shift+F1 counts too.
bool isHelpKey(QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    return static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1;
}

bool isHelpRequest(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WhatsThis:
    case QEvent::QueryWhatsThis:
    case QEvent::EnterWhatsThisMode:
    case QEvent::WhatsThisClicked:
        return true;
    default:
        return isHelpKey(event);
    }
}

} // namespace

CTQ515UI::CTQ515UI(AppContext& ctx, const QString& caption, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mainWindowDialog"));
    setWindowTitle(caption);
    setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) &
                   ~Qt::WindowContextHelpButtonHint);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pagesTabWidget"));
    m_tabs->setAccessibleName(QStringLiteral("Pages"));

    // The sheet's cancel button, renamed; OK, Apply and Help are not offered.
    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("sheetButtonBox"));
    m_exit = m_buttons->addButton(QStringLiteral("Exit"), QDialogButtonBox::RejectRole);
    m_exit->setObjectName(QStringLiteral("exitButton"));
    // Push buttons in a QDialog are auto-default, so without this Enter in a field could press
    // Exit.
    m_exit->setAutoDefault(false);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);

    addPages(ctx);

    const QIcon icon = appIcon();
    if (!icon.isNull())
        setWindowIcon(icon);
    // Replaces the caller's caption, which stands only while the pages are built.
    setWindowTitle(QString::fromLatin1(ProductSettings::kCaption));

    // F1 is swallowed wherever the focus is inside this window.
    qApp->installEventFilter(this);
}

CTQ515UI::~CTQ515UI()
{
    qApp->removeEventFilter(this);
    // Pages go first, while the window still stands: the Main page stamps the history as it goes.
    while (m_tabs->count() > 0) {
        // removeTab does not delete the page, hence the explicit delete. The rest move down, so
        // index 0 takes them in tab order, Main first.
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
}

void CTQ515UI::addPages(AppContext& ctx)
{
    m_tabs->addTab(new CMain(ctx, m_tabs), QStringLiteral("Main"));
    m_tabs->addTab(new CSecurity(ctx, m_tabs), QStringLiteral("Security"));
    m_tabs->addTab(new CQoS(ctx, m_tabs), QStringLiteral("QoS"));
    m_tabs->addTab(new CDiag(ctx, m_tabs), QStringLiteral("Diagnostics"));
    m_tabs->addTab(new CAbout(m_tabs), QStringLiteral("About"));
}

bool CTQ515UI::event(QEvent* event)
{
    if (isHelpRequest(event)) {
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

// Runs for events of the whole application, so it must pass on what is not this window's.
// isAncestorOf is false for a dialog opened above this one, since that is a window of its own.
bool CTQ515UI::eventFilter(QObject* watched, QEvent* event)
{
    if (isHelpRequest(event)) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == this || isAncestorOf(w))) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
