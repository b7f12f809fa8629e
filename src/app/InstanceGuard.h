#pragma once
// Refuses a second copy of the program anywhere on the machine: every copy, whatever folder it
// runs in and whichever front end it is, meets the same lock file. The lock is held by the
// process, so a crashed copy cannot leave it behind: an flock on /tmp/zeph60-config.lock on POSIX
// systems, on Windows the lock file in %ProgramData% held open with no sharing (both folders are
// shared by every user, which the temporary folder on Windows is not).
// The window holds the lock for its whole run and a second lock besides, by which a zeph60ctl
// that finds the adapter taken tells the window from another zeph60ctl; zeph60ctl holds the lock
// for one pass or one command.

#include <QString>

#include <cstdint>
#include <memory>

class InstanceGuard
{
public:
    static constexpr char kLockName[] = "zeph60-config.lock";
    // Overrides the lock's folder (tests, or a sandbox that hides the machine's temporary folder).
    static constexpr char kLockDirVariable[] = "ZEPH60_LOCK_DIR";
    // Held by the window beside the lock, for its whole run.
    static constexpr char kWindowLockName[] = "zeph60-config.window.lock";
    // How long a starting window waits for a zeph60ctl pass to end.
    static constexpr int kWindowPassWaitMs = 5000;
    static constexpr int kProbeRetryMs = 300;

    // The machine-wide lock.
    InstanceGuard();
    // A lock in another folder.
    explicit InstanceGuard(const QString& lockDirectory);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // True when this is the only running copy; the lock is then held until release or destruction.
    // A lock file that is a link, not a regular file, or cannot be opened counts as held.
    bool acquire();
    // The window's start: false at once when another window runs; while a zeph60ctl holds the
    // lock, waits up to passWaitMs for it.
    bool acquireForWindow(int passWaitMs = kWindowPassWaitMs);
    // Whether a window runs (this one included).
    bool windowRunning() const;
    // Drops both locks.
    void release();
    bool held() const;
    QString lockPath() const { return m_path; }

    // The folder every copy on this machine shares, unless the environment names another.
    static QString machineLockDirectory();

    // The warning shown to a second copy, and its caption.
    static QString alreadyRunningText();
    static QString alreadyRunningCaption();

private:
    // The held lock: a file descriptor or a handle (InstanceGuardPosix.cpp, InstanceGuardWindows.cpp).
    struct Lock
    {
        std::intptr_t native = -1;
        Lock() = default;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();
    };
    // The lock file at path, or none when another copy holds it or it cannot be used (per platform).
    static std::unique_ptr<Lock> take(const QString& path);
    QString m_path;
    QString m_windowPath;
    std::unique_ptr<Lock> m_lock;
    std::unique_ptr<Lock> m_window;
};
