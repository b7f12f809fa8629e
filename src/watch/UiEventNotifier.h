#pragma once
// Tells the desktop about each pass that raised link events: one notification per pass through the
// freedesktop notification service, or the system tray's message where no service answers.

#include "rates/LinkEvent.h"

#include <QObject>
#include <QString>

#include <vector>

class LinkWatch;
class QSystemTrayIcon;

class UiEventNotifier : public QObject
{
    Q_OBJECT

public:
    enum class Route
    {
        Service, // the notification service took it
        Tray     // no service answered: the tray icon's message
    };
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    static constexpr int kCallTimeoutMs = 3000;

    // Listens to the watch on any thread and notifies on this object's.
    explicit UiEventNotifier(LinkWatch& watch, QObject* parent = nullptr);
    ~UiEventNotifier() override;

    // One notification for one pass's events, unless they are switched off in the store.
    void notify(const std::vector<LinkEvent>& events);

    static QString summary(const std::vector<LinkEvent>& events);
    // One line per event, escaped for the services that read markup.
    static QString body(const std::vector<LinkEvent>& events);

    QSystemTrayIcon* trayIcon() const { return m_tray; }

Q_SIGNALS:
    void delivered(UiEventNotifier::Route route, const QString& summary, const QString& body);

private:
    void showInTray(const QString& summary, const QString& body);

    LinkWatch& m_watch;
    int m_listener = 0;
    QSystemTrayIcon* m_tray = nullptr;
};
