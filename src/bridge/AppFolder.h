#pragma once
// The application folder: every path of the system is built from it, so nothing calls chdir.

#include <QDir>
#include <QString>

class AppFolder
{
public:
    explicit AppFolder(const QString& root) : m_root(QDir(root).absolutePath()) {}

    const QString& root() const { return m_root; }
    // A path given relative to the application folder with '/' separators; an absolute one is
    // taken as it is. A pass builds hundreds, so the plain relative name skips making a QDir.
    QString path(const QString& relative) const
    {
        if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) ||
            relative.startsWith(QLatin1Char('\\')) || relative.contains(QLatin1Char(':')) ||
            m_root.endsWith(QLatin1Char('/')))
            return QDir(m_root).filePath(relative);
        return m_root + QLatin1Char('/') + relative;
    }
    QString resources() const { return path(QStringLiteral("resources")); }
    QString resource(const QString& name) const { return path(QStringLiteral("resources/") + name); }

private:
    QString m_root;
};
