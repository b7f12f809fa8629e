/*
 * Turns each batch of events raised by the watch into one desktop message. The watch calls the
 * registered listener on the thread of the pass; it only queues a call, so notify() runs on this
 * object's thread. notify() sends a request over the session bus and returns without waiting for
 * the reply. The message goes to the tray when the bus is not connected or the reply is an error,
 * and delivered() reports the route taken.
 */
#include "watch/UiEventNotifier.h"

#include "ProductSettings.h"
#include "watch/LinkWatch.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>

UiEventNotifier::UiEventNotifier(LinkWatch& watch, QObject* parent) : QObject(parent), m_watch(watch)
{
    // The inner lambda holds its own copy of the events, because it runs after the pass's call has
    // returned.
    m_listener = m_watch.addListener([this](const std::vector<LinkEvent>& events) {
        // Posted: events of the worker thread's pass are shown on this one.
        QMetaObject::invokeMethod(
            this, [this, events] { notify(events); }, Qt::QueuedConnection);
    });
}

UiEventNotifier::~UiEventNotifier()
{
    // After this no pass can reach the object through the captured pointer, and Qt drops the calls
    // still queued for it when the object is destroyed.
    m_watch.removeListener(m_listener);
}

QString UiEventNotifier::summary(const std::vector<LinkEvent>& events)
{
    if (events.size() == 1)
        return LinkEvent::title(events.front().kind);
    return QStringLiteral("%1 link events").arg(events.size());
}

QString UiEventNotifier::body(const std::vector<LinkEvent>& events)
{
    QStringList lines;
    for (const LinkEvent& e : events)
        lines << e.text().toHtmlEscaped();
    return lines.join(QLatin1Char('\n'));
}

void UiEventNotifier::notify(const std::vector<LinkEvent>& events)
{
    // The setting is read for each batch, so switching notifications off also silences a batch
    // that is already queued.
    if (events.empty() || !m_watch.settings().notifications)
        return;
    const QString title = summary(events);
    const QString text = body(events);
    // The tray gets unescaped text, otherwise a device name with an ampersand would show its HTML
    // entity.
    QStringList lines;
    for (const LinkEvent& e : events)
        lines << e.text();
    const QString plain = lines.join(QLatin1Char('\n'));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showInTray(title, plain);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kService), QStringLiteral("Notify"));
    // One problem among the events is enough for urgency 1 (normal); a batch without any gets 0
    // (low). The hint must travel as a byte, hence the uchar.
    bool problem = false;
    for (const LinkEvent& e : events)
        problem = problem || LinkEvent::isProblem(e.kind);
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(problem ? 1 : 0)},
                            {QStringLiteral("desktop-entry"), QStringLiteral("zeph60-config")}};
    // The order is fixed by the Notify signature: the 0 replaces no earlier notification, the
    // empty list offers no actions, and -1 leaves the display time to the service.
    call << QString::fromUtf8(ProductSettings::kCaption) << uint(0) << QStringLiteral("network-wired")
         << title << text << QStringList() << hints << int(-1);
    // A call unanswered for kCallTimeoutMs finishes with an error too, so a silent service also
    // ends in the tray.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, text, plain](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                if (reply.isError()) {
                    showInTray(title, plain);
                    return;
                }
                Q_EMIT delivered(Route::Service, title, text);
            });
}

void UiEventNotifier::showInTray(const QString& summary, const QString& body)
{
    // The icon is made at the first fallback and reused for later ones.
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setObjectName(QStringLiteral("linkWatchTrayIcon"));
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull() && qApp)
            icon = qApp->style()->standardIcon(QStyle::SP_MessageBoxWarning);
        m_tray->setIcon(icon);
        m_tray->setToolTip(QString::fromUtf8(ProductSettings::kCaption));
    }
    // Qt shows a message only for a visible tray icon, so show() comes first.
    m_tray->show();
    m_tray->showMessage(summary, body, QSystemTrayIcon::Warning);
    Q_EMIT delivered(Route::Tray, summary, body);
}
