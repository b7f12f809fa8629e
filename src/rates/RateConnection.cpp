#include "rates/RateConnection.h"

#include "rates/RateStore.h"

#include <QFile>

#include <sys/stat.h>

#include <atomic>
#include <map>

namespace {

std::atomic<quint64> g_connectionCount{0};

// Closing the last connection to a store folds the WAL into the file and syncs it, which costs
// several times a pass: so connections stay open, one per thread and file.
class ConnectionCache
{
public:
    ~ConnectionCache() { closeAll(); }

    QSqlDatabase get(const QString& path, QSqlError* error)
    {
        struct stat st
        {
        };
        const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
        auto it = m_entries.find(path);
        // A file replaced or moved meanwhile (by another process too) is not the one held open.
        if (it != m_entries.end() &&
            (!exists || it->second.inode != st.st_ino || it->second.device != st.st_dev)) {
            close(it->second);
            m_entries.erase(it);
            it = m_entries.end();
        }
        if (it != m_entries.end())
            return it->second.db;
        Entry e;
        e.name = QStringLiteral("zeph60-rates-%1").arg(++g_connectionCount);
        e.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), e.name);
        e.db.setDatabaseName(path);
        e.db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(RateStore::kBusyTimeoutMs));
        if (!e.db.open()) {
            *error = e.db.lastError();
            close(e);
            return QSqlDatabase();
        }
        e.inode = st.st_ino;
        e.device = st.st_dev;
        if (!exists && ::stat(QFile::encodeName(path).constData(), &st) == 0) {
            e.inode = st.st_ino;
            e.device = st.st_dev;
        }
        QSqlDatabase db = e.db;
        m_entries.emplace(path, std::move(e));
        return db;
    }
    void drop(const QString& path)
    {
        const auto it = m_entries.find(path);
        if (it == m_entries.end())
            return;
        close(it->second);
        m_entries.erase(it);
    }
    void closeAll()
    {
        for (auto& [path, e] : m_entries)
            close(e);
        m_entries.clear();
    }

private:
    struct Entry
    {
        QString name;
        QSqlDatabase db;
        ino_t inode = 0;
        dev_t device = 0;
    };
    static void close(Entry& e)
    {
        e.db.close();
        e.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(e.name);
    }
    std::map<QString, Entry> m_entries;
};

thread_local ConnectionCache t_connections;

} // namespace

RateConnection::RateConnection(const QString& path) : m_path(path), m_db(t_connections.get(path, &m_error)) {}

RateConnection::~RateConnection()
{
    if (m_discard) {
        m_db = QSqlDatabase();
        t_connections.drop(m_path);
    }
}

void RateConnection::drop(const QString& path)
{
    t_connections.drop(path);
}

void RateConnection::closeAll()
{
    t_connections.closeAll();
}
