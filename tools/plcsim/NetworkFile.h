#pragma once
// The network file shared by every stand-in tool: read as a snapshot, or changed under an exclusive
// lock and replaced atomically, so parallel tool runs never lose an update or see half a file.

#include "Network.h"

#include <functional>
#include <optional>

namespace plcsim {

class NetworkFile
{
public:
    explicit NetworkFile(QString path) : m_path(std::move(path)) {}

    // PLCSIM_NETWORK when set, otherwise plcsim.json beside the running program.
    static QString defaultPath();

    const QString& path() const { return m_path; }
    std::optional<Network> read(QString* error) const;
    // True when the file is still the version the last read saw: the same file, untouched since,
    // and old enough that a write after that read would have moved its change time.
    bool unchangedSinceRead() const;
    // Runs `change` on a fresh read under the lock; the file is replaced only when it returns true.
    bool update(const std::function<bool(Network&)>& change, QString* error);
    // Replaces the whole file under the lock.
    bool replace(const Network& network, QString* error);

private:
    std::optional<Network> readUnlocked(QString* error) const;
    bool writeUnlocked(const Network& network, QString* error);

    struct Version
    {
        bool settled = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Version&) const = default;
    };
    static Version versionOf(int fd);

    QString m_path;
    mutable Version m_read;
};

} // namespace plcsim
