// The window's side of the watch on a private session bus: one notification per pass that raised
// events, none for a pass without, the tray when no service answers, the switch that turns them
// off in the Link events window, its device filter, and the marks on the Link history plot.

#include "watch/UiEventNotifier.h"
#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "history/DeviceHistory.h"
#include "rates/CLinkHistory.h"
#include "state/AppContext.h"
#include "state/AppState.h"
#include "watch/CLinkEvents.h"
#include "watch/LinkWatch.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QFile>
#include <QLineSeries>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

const QByteArray L = "0011223344A0";
const QByteArray A = "0011223344A1";
const QByteArray B = "0011223344A2";
const QByteArray C = "0011223344A3";

QProcess* g_bus = nullptr;
QTemporaryDir* g_busDir = nullptr;

class NotifierOnBus : public ::testing::Test
{
protected:
    // One bus for the whole binary: Qt reads its address once, at the first use.
    static void SetUpTestSuite()
    {
        g_busDir = new QTemporaryDir;
        QFile conf(g_busDir->filePath(QStringLiteral("session.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(g_busDir->path())
                       .toUtf8());
        conf.close();
        g_bus = new QProcess;
        g_bus->start(QStringLiteral(DBUS_DAEMON),
                     {QStringLiteral("--config-file=") + conf.fileName(), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        ASSERT_TRUE(g_bus->waitForStarted());
        ASSERT_TRUE(g_bus->waitForReadyRead(10000));
        const QByteArray address = g_bus->readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }
    static void TearDownTestSuite()
    {
        if (g_bus) {
            g_bus->terminate();
            g_bus->waitForFinished();
        }
        delete g_bus;
        delete g_busDir;
    }

    void SetUp() override
    {
        m_now = QDateTime::currentSecsSinceEpoch() - 3600;
        m_watch = std::make_unique<LinkWatch>(m_dir.path(QStringLiteral("rates.sqlite")));
        m_watch->setClock([this] { return m_now; });
        m_ctx.watch = m_watch.get();
    }
    void TearDown() override
    {
        if (m_listener.state() != QProcess::NotRunning) {
            m_listener.terminate();
            m_listener.waitForFinished();
        }
    }
    void startListener()
    {
        m_listener.start(QStringLiteral(NOTIFICATION_LISTENER), {m_calls});
        ASSERT_TRUE(m_listener.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QLatin1String(UiEventNotifier::kService));
            },
            10000));
    }
    int callCount() const
    {
        QFile f(m_calls);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }
    // A pass of the listed devices; the history names them.
    std::vector<LinkEvent> pass(const QList<QByteArray>& macs)
    {
        m_now += 120;
        WatchPass p;
        p.adapterRead = true;
        p.localMac = L;
        for (const QByteArray& mac : macs) {
            p.links.push_back(WatchPass::Link{mac, m_names.value(mac), 200, 190});
            p.known.insert(mac);
        }
        return m_watch->judge(p);
    }

    TempAppFolder m_dir;
    AppState m_state;
    DeviceHistory m_history;
    RecordingPrompter m_prompter;
    AppContext m_ctx{m_dir.folder(), m_state, m_history, m_prompter, nullptr};
    std::unique_ptr<LinkWatch> m_watch;
    qint64 m_now = 0;
    QProcess m_listener;
    QString m_calls = m_dir.path(QStringLiteral("calls.txt"));
    QMap<QByteArray, QString> m_names;
};

TEST_F(NotifierOnBus, OnePerPassWithEventsNoneWithoutTheTrayWhenNoServiceAndASwitchToTurnThemOff)
{
    UiEventNotifier notifier(*m_watch);
    QList<UiEventNotifier::Route> routes;
    QObject::connect(&notifier, &UiEventNotifier::delivered,
                     [&](UiEventNotifier::Route r, const QString&, const QString&) { routes << r; });
    ASSERT_TRUE(pass({A, B}).empty());

    // No service on the bus: the tray says it.
    pass({B});
    ASSERT_EQ(pass({B}).size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return routes.size() == 1; }, 10000));
    EXPECT_EQ(routes.front(), UiEventNotifier::Route::Tray);
    ASSERT_NE(notifier.trayIcon(), nullptr);

    startListener();
    // Two events in one pass: one notification listing both, the stranger's name escaped.
    m_names[C] = QStringLiteral("<b>Shed</b> & Co");
    m_watch->judge([&] {
        WatchPass p;
        p.adapterRead = true;
        p.localMac = L;
        m_now += 120;
        for (const QByteArray& mac : {A, B, C})
            p.links.push_back(WatchPass::Link{mac, m_names.value(mac), 200, 190});
        p.known = {A, B};
        return p;
    }());
    ASSERT_TRUE(QTest::qWaitFor([&] { return callCount() == 1; }, 10000));
    QFile f(m_calls);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              "2 link events\t0011223344A1: Device back, 200/190 Mbps\\n&lt;b&gt;Shed&lt;/b&gt; &amp; Co "
              "(0011223344A3): New device joined, 200/190 Mbps\n");
    // The route is told once the service has answered, which may come after it recorded the call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return routes.size() == 2; }, 10000));
    EXPECT_EQ(routes.last(), UiEventNotifier::Route::Service);

    // A pass without events says nothing.
    EXPECT_TRUE(pass({A, B, C}).empty());
    QTest::qWait(300);
    EXPECT_EQ(callCount(), 1);

    // Switched off in the events window, kept in the store for the next run.
    auto* window = CLinkEvents::openFor(m_ctx, QByteArray(), nullptr);
    auto* box = window->findChild<QCheckBox*>(QStringLiteral("notificationsCheckBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(LinkWatch(m_dir.path(QStringLiteral("rates.sqlite"))).settings().notifications);
    pass({B, C});
    ASSERT_EQ(pass({B, C}).size(), 1u); // A gone again
    QTest::qWait(300);
    EXPECT_EQ(callCount(), 1);
    delete window; // before the watch it listens to
}

TEST_F(NotifierOnBus, TheEventsWindowFiltersByDeviceAndTheHistoryPlotMarksEachEvent)
{
    m_history.SetDeviceName(A, "Kitchen", "HomeMeshNet");
    m_names[A] = QStringLiteral("Kitchen");
    pass({A, B});
    pass({B});
    pass({B});    // A gone
    pass({A, B}); // A back
    pass({A});
    pass({A}); // B gone

    auto* window = CLinkEvents::openFor(m_ctx, QByteArray(), nullptr);
    auto* list = window->findChild<QTreeWidget*>(QStringLiteral("eventList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(3), "Device gone"); // newest first
    EXPECT_EQ(list->topLevelItem(0)->text(2), QString::fromLatin1(B));
    EXPECT_EQ(list->topLevelItem(2)->text(1), "Kitchen");

    auto* filter = window->findChild<QComboBox*>(QStringLiteral("deviceFilterCombo"));
    ASSERT_NE(filter, nullptr);
    const int kitchen = filter->findData(A);
    ASSERT_GE(kitchen, 0);
    EXPECT_EQ(filter->itemText(kitchen), "Kitchen (0011223344A1)");
    filter->setCurrentIndex(kitchen);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(3), "Device back");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "Device gone");

    // A pass that raises an event shows in the open window.
    filter->setCurrentIndex(0);
    pass({A, B});
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 4; }, 5000));
    delete window; // before the watch it listens to

    CLinkHistory history(m_ctx);
    history.showDevice(A);
    ASSERT_EQ(history.eventMarks().size(), 2u);
    int marks = 0;
    for (QAbstractSeries* s : history.chart()->series())
        marks += s->objectName() == QLatin1String("eventMark");
    EXPECT_EQ(marks, 2);
}

} // namespace
