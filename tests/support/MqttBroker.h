/*
 * Runs mosquitto's own programs as child processes around a test. The MqttBroker constructor picks
 * the ports, writes the password file, certificates and configuration that the setup asks for,
 * then starts the broker and returns once a TCP connection succeeds or the wait is over.
 * MqttSubscriber runs mosquitto_sub against a port and parses its output only when a test asks for
 * messages or waits for one. It passes no user name and no certificate, so it fits the plain port
 * of a broker without login.
 */
#pragma once
// A real mosquitto broker for a test: its own configuration in a temporary folder, listening on
// free loopback ports (plain, and TLS with a certificate made here), optionally with a password
// file; and a subscriber that collects every message as "topic payload" lines.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Finds a port by binding a socket to port 0, which makes the kernel choose a free one, and
// reading the choice back. The socket is closed again so that the broker can bind the port itself.
// Returns 0 when either call fails.
inline int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// True only when the program started, ended by itself within 30 seconds and returned 0. Otherwise
// it records a non-fatal test failure with the program's output, stderr included, so callers may
// ignore the result.
inline bool runTool(const QString& program, const QStringList& args, const QString& dir = {})
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << program.toStdString() << ": " << p.readAll().constData();
    return ok;
}

class MqttBroker
{
public:
    static constexpr char kUser[] = "zeph";
    static constexpr char kPassword[] = "s3cret-Pass";

    struct Setup
    {
        bool login = false; // a password file, no anonymous clients
        bool tls = false;   // a second listener with TLS
    };

    // Everything the configuration names must exist before start(), which is why it comes last.
    // The checks here are EXPECT, since GoogleTest's ASSERT macros return from the function and
    // cannot be used in a constructor.
    explicit MqttBroker(Setup setup) : m_setup(setup)
    {
        m_port = freeLoopbackPort();
        // 0 stands for no TLS listener.
        m_tlsPort = setup.tls ? freeLoopbackPort() : 0;
        // With per_listener_settings false the login rules below hold for both listeners. Without
        // persistence, retained messages are gone after a stop() and start(). The log goes to
        // stderr, which start() redirects to broker.log.
        QByteArray conf = "per_listener_settings false\npersistence false\nlog_dest stderr\n";
        // A broker started as root would switch to the mosquitto user and lose its files here.
        if (const passwd* pw = ::getpwuid(::getuid()))
            conf += QByteArray("user ") + pw->pw_name + '\n';
        if (setup.login) {
            // -c creates the file and -b takes the password from the command line, so the tool
            // does not stop to prompt for it.
            EXPECT_TRUE(runTool(QStringLiteral("mosquitto_passwd"),
                                {QStringLiteral("-b"), QStringLiteral("-c"), path("passwords"),
                                 QLatin1String(kUser), QLatin1String(kPassword)}));
            conf += "allow_anonymous false\npassword_file " + QFile::encodeName(path("passwords")) + '\n';
        } else {
            conf += "allow_anonymous true\n";
        }
        conf += "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
        if (setup.tls) {
            makeCertificates();
            // cafile, certfile and keyfile belong to the listener named last, so they must follow
            // this line; placed higher up they would turn the plain port into a TLS one.
            conf += "listener " + QByteArray::number(m_tlsPort) + " 127.0.0.1\n";
            conf += "cafile " + QFile::encodeName(path("ca.crt")) + '\n';
            conf += "certfile " + QFile::encodeName(path("server.crt")) + '\n';
            conf += "keyfile " + QFile::encodeName(path("server.key")) + '\n';
        }
        QFile f(path("mosquitto.conf"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conf);
        // Closing flushes the text to disk before the broker reads it.
        f.close();
        start();
    }

    ~MqttBroker() { stop(); }

    // May be called again after stop(): the ports, configuration and certificates stay the same,
    // and the log is appended to, so it covers each run. A failed ASSERT leaves only this method,
    // not the test that called it.
    void start()
    {
        m_broker.setProgram(QStringLiteral("/usr/sbin/mosquitto"));
        m_broker.setArguments({QStringLiteral("-c"), path("mosquitto.conf")});
        m_broker.setStandardOutputFile(path("broker.log"), QIODevice::Append);
        m_broker.setStandardErrorFile(path("broker.log"), QIODevice::Append);
        m_broker.start();
        ASSERT_TRUE(m_broker.waitForStarted());
        // Listening once a client gets through.
        ASSERT_TRUE(QTest::qWaitFor([this] { return canConnect(m_port); }, 10000)) << log().constData();
    }

    // Asks the broker to end and kills it if it is still running after 5 seconds. Does nothing
    // when it is not running, so the destructor may follow an explicit stop().
    void stop()
    {
        if (m_broker.state() == QProcess::NotRunning)
            return;
        m_broker.terminate();
        if (!m_broker.waitForFinished(5000)) {
            m_broker.kill();
            m_broker.waitForFinished();
        }
    }

    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    QByteArray log() const
    {
        QFile f(path("broker.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    // One blocking TCP connect without any MQTT exchange. A port nobody listens on yet refuses at
    // once, and start() tries again until its 10 seconds are up.
    static bool canConnect(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    // A CA and a server certificate for 127.0.0.1 signed by it; another CA that signed nothing.
    void makeCertificates()
    {
        const QString openssl = QStringLiteral("openssl");
        // -nodes leaves the keys unencrypted, so neither openssl nor the broker asks for a
        // passphrase.
        const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // -x509 makes each of these a self-signed certificate instead of a request. other-ca lets
        // a test give a client a CA that does not match the server.
        for (const char* ca : {"ca", "other-ca"})
            runTool(openssl,
                    QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                        QStringList{QStringLiteral("-keyout"),
                                    path(QLatin1String(ca) + QStringLiteral(".key")), QStringLiteral("-out"),
                                    path(QLatin1String(ca) + QStringLiteral(".crt")), QStringLiteral("-days"),
                                    QStringLiteral("2"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=Test %1").arg(QLatin1String(ca))});
        runTool(openssl, QStringList{QStringLiteral("req")} + ec +
                             QStringList{QStringLiteral("-keyout"), path("server.key"),
                                         QStringLiteral("-out"), path("server.csr"), QStringLiteral("-subj"),
                                         QStringLiteral("/CN=127.0.0.1")});
        // Clients that check the host look for the address in subjectAltName. It is handed over
        // when signing because openssl x509 -req does not by default take extensions from the
        // request.
        QFile ext(path("server.ext"));
        EXPECT_TRUE(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        // Needs the CA's key and certificate and the server's request, so it must stay the last
        // step.
        runTool(openssl, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                          path("server.csr"), QStringLiteral("-CA"), path("ca.crt"), QStringLiteral("-CAkey"),
                          path("ca.key"), QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                          path("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                          QStringLiteral("-extfile"), path("server.ext")});
    }

    Setup m_setup;
    // Declared before m_broker and therefore destroyed after it, so the folder outlives the
    // process.
    QTemporaryDir m_dir;
    QProcess m_broker;
    int m_port = 0;
    int m_tlsPort = 0;
};

// Every message on the broker, as mosquitto_sub -v prints it.
class MqttSubscriber
{
public:
    // The default filter # matches all topics except those that begin with $. A successful start
    // means that the process runs, not that it has subscribed yet; a message published before that
    // arrives only if it was retained.
    explicit MqttSubscriber(int port, const QString& filter = QStringLiteral("#"))
    {
        m_sub.start(QStringLiteral("mosquitto_sub"),
                    {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(port), QStringLiteral("-t"), filter, QStringLiteral("-v")});
        EXPECT_TRUE(m_sub.waitForStarted());
    }
    ~MqttSubscriber()
    {
        m_sub.kill();
        m_sub.waitForFinished();
    }

    // Every message so far, in order.
    const QList<QPair<QByteArray, QByteArray>>& messages()
    {
        // Takes what QProcess has read from the pipe so far, which moves on while events run, as
        // they do inside qWaitFor().
        m_buffer += m_sub.readAllStandardOutput();
        qsizetype nl;
        while ((nl = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 1);
            // Only the first space separates: "a/b hello world" becomes topic "a/b" and payload
            // "hello world". Topics must therefore hold no space and payloads no line feed. A line
            // without a space gets an empty payload.
            const qsizetype sp = line.indexOf(' ');
            m_messages.append({line.left(sp), sp < 0 ? QByteArray() : line.mid(sp + 1)});
        }
        return m_messages;
    }
    // The latest payload on a topic; none when it had none.
    std::optional<QByteArray> latest(const QByteArray& topic)
    {
        const auto& all = messages();
        for (auto it = all.crbegin(); it != all.crend(); ++it)
            if (it->first == topic)
                return it->second;
        return std::nullopt;
    }
    // Looks at the latest payload only, so a value that was replaced between two checks does not
    // count.
    bool waitFor(const QByteArray& topic, const QByteArray& payload, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return latest(topic) == payload; }, ms);
    }
    // Any payload will do, an empty one included.
    bool waitForTopic(const QByteArray& topic, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return latest(topic).has_value(); }, ms);
    }

private:
    QProcess m_sub;
    // The start of a line whose line feed has not arrived yet; kept for the next messages() call.
    QByteArray m_buffer;
    QList<QPair<QByteArray, QByteArray>> m_messages;
};
