#pragma once
// This thread's connection to a rate store for one call. Each thread keeps its connection to a
// store open between calls (QSqlDatabase connections belong to the thread that made them) and
// closes it when the thread ends; a fault closes it at once with discard(). The caller names the
// file it checked (StoreFile::claim): a connection to any other file at that path is not used.

#include "rates/StoreFile.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <memory>

class RateConnection
{
public:
    RateConnection(const QString& path, const StoreFile::Identity& checked);
    ~RateConnection();
    RateConnection(const RateConnection&) = delete;
    RateConnection& operator=(const RateConnection&) = delete;

    // A reader's connection, after the file checks every reader makes: none when the store is
    // missing, refused (a link, not a regular file, another user's) or does not open. refusal and
    // openError (either may be the same string, or none) say why; a missing store leaves both.
    static std::unique_ptr<RateConnection> forReading(const QString& path, QString* refusal,
                                                      QString* openError);

    bool isOpen() const { return !m_error.isValid(); }
    const QSqlError& openError() const { return m_error; }
    QSqlDatabase db() const { return m_db; }
    void discard() { m_discard = true; }
    void keep() { m_discard = false; }

    // Closes this thread's connection to path, or all of them.
    static void drop(const QString& path);
    static void closeAll();

private:
    QString m_path;
    QSqlError m_error;
    QSqlDatabase m_db;
    bool m_discard = false;
};
