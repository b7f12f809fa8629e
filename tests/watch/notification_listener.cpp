// A notification service for tests: owns org.freedesktop.Notifications on the session bus of
// DBUS_SESSION_BUS_ADDRESS and appends each Notify call (summary, a tab, the body with its line
// ends as \n) as a line to the file given as its argument.

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QFile>
#include <QVariantMap>

class Notifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit Notifications(QString path) : m_path(std::move(path)) {}

public Q_SLOTS:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(app);
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        QFile f(m_path);
        if (f.open(QIODevice::Append)) {
            QString b = body;
            b.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            f.write((summary + QLatin1Char('\t') + b + QLatin1Char('\n')).toUtf8());
        }
        return ++m_id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

private:
    QString m_path;
    uint m_id = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    Notifications service(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    return app.exec();
}

#include "notification_listener.moc"
