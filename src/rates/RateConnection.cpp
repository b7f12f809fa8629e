#include "rates/RateConnection.h"

#include "rates/RateStore.h"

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

    QSqlDatabase get(const QString& path, const StoreFile::Identity& checked, QSqlError* error)
    {
        auto it = m_entries.find(path);
        // A file replaced or moved meanwhile (by another process too) is not the one held open.
        if (it != m_entries.end() && it->second.id != checked) {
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
        // Another file put at the path between the check and the open is not written to.
        StoreFile::Identity opened;
        if (!StoreFile::identity(path, &opened) || opened != checked) {
            *error = QSqlError(QString(), QStringLiteral("the history was replaced while it was opened"),
                               QSqlError::ConnectionError);
            close(e);
            return QSqlDatabase();
        }
        e.id = checked;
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
        StoreFile::Identity id;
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

RateConnection::RateConnection(const QString& path, const StoreFile::Identity& checked)
    : m_path(path), m_db(t_connections.get(path, checked, &m_error))
{}

std::unique_ptr<RateConnection> RateConnection::forReading(const QString& path, QString* refusal,
                                                           QString* openError)
{
    const StoreFile::Check file = StoreFile::claimStore(path);
    if (!file.ours()) {
        if (refusal)
            *refusal = StoreFile::readRefusal(file);
        return nullptr;
    }
    auto c = std::make_unique<RateConnection>(path, file.id);
    if (!c->isOpen()) {
        if (openError)
            *openError = c->openError().text();
        return nullptr;
    }
    return c;
}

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
