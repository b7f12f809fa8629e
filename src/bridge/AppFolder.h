#pragma once
// The application folder: every path of the system is built from it, so nothing calls chdir.

#include <QDir>
#include <QString>

class AppFolder
{
public:
    explicit AppFolder(const QString& root) : m_root(QDir(root).absolutePath()) {}

    const QString& root() const { return m_root; }
    // A path given relative to the application folder with '/' separators.
    QString path(const QString& relative) const { return QDir(m_root).filePath(relative); }
    QString resources() const { return path(QStringLiteral("resources")); }
    QString resource(const QString& name) const { return path(QStringLiteral("resources/") + name); }

private:
    QString m_root;
};
