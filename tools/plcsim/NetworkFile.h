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
    // Runs `change` on a fresh read under the lock; the file is replaced only when it returns true.
    bool update(const std::function<bool(Network&)>& change, QString* error);
    // Replaces the whole file under the lock.
    bool replace(const Network& network, QString* error);

private:
    std::optional<Network> readUnlocked(QString* error) const;
    bool writeUnlocked(const Network& network, QString* error);

    QString m_path;
};

} // namespace plcsim
