#include "DiscoveryFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

NetworkBuilder::NetworkBuilder(const QString& localMac, int adapter, const QJsonObject& localParams)
{
    m_net = QJsonObject{{"adapters", QJsonArray{QJsonObject{{"index", adapter}, {"name", "eth0"}}}},
                        {"localAdapter", adapter},
                        {"localDevice", localMac},
                        {"unplugged", false}};
    device(localMac, localParams);
}

NetworkBuilder& NetworkBuilder::device(const QString& mac, const QJsonObject& params)
{
    QJsonObject d = params;
    // Inserted after the parameters are copied, so the mac argument wins over a "mac" key among
    // them.
    d.insert(QStringLiteral("mac"), mac);
    m_devices.append(d);
    return *this;
}

NetworkBuilder& NetworkBuilder::link(const QString& a, const QString& b, int tx, int rx)
{
    m_links.append(QJsonObject{{"a", a}, {"b", b}, {"tx", tx}, {"rx", rx}});
    return *this;
}

NetworkBuilder& NetworkBuilder::set(const QString& key, const QJsonValue& value)
{
    m_net.insert(key, value);
    return *this;
}

QJsonObject NetworkBuilder::json() const
{
    QJsonObject n = m_net;
    // Devices and links are put into a copy, so the builder can be extended and written again;
    // they replace values given to set() under these two keys.
    n.insert(QStringLiteral("devices"), m_devices);
    n.insert(QStringLiteral("links"), m_links);
    return n;
}

void DiscoveryTest::SetUp()
{
    ASSERT_TRUE(m_dir.installTools()) << "the stand-in tools are not built";
    m_ctx = std::make_unique<AppContext>(AppContext{m_dir.folder(), m_state, m_history, m_prompter});
}

void DiscoveryTest::writeNetwork(const NetworkBuilder& net)
{
    m_dir.write(QStringLiteral("resources/plcsim.json"), QJsonDocument(net.json()).toJson());
}

void DiscoveryTest::control(const QStringList& args)
{
    QProcess p;
    p.start(m_dir.path(QStringLiteral("resources/plcsim")), args);
    // A failed assertion leaves only this function, so the calling test goes on, marked as failed.
    ASSERT_TRUE(p.waitForFinished(15000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
}

void DiscoveryTest::setLocal(const QString& localMac, int adapter)
{
    m_state.setCurrentAdapter(adapter);
    m_state.current().mac = localMac.toLatin1();
}

const DeviceRecord* DiscoveryTest::device(const QString& m) const
{
    return m_state.findDevice(m.toLatin1());
}

bool DiscoveryTest::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it is checked at least once even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Events must be processed here, or work that reports back through the event loop would
        // never finish; the short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
