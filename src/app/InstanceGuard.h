#pragma once
// Refuses a second copy of the program: a lock file that a crashed copy cannot leave behind (the
// lock names its process, and a lock whose process is gone is taken over).

#include <QString>

#include <memory>

class AppFolder;
class QLockFile;

class InstanceGuard
{
public:
    static constexpr char kLockName[] = "zeph60-config.lock";

    explicit InstanceGuard(const AppFolder& folder);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // True when this is the only running copy; the lock is then held until release or destruction.
    bool acquire();
    void release();
    bool held() const;
    QString lockPath() const { return m_path; }

    // The warning shown to a second copy, and its caption.
    static QString alreadyRunningText();
    static QString alreadyRunningCaption();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
