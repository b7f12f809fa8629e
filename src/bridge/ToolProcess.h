#pragma once
// One started tool as the batch wait needs it: hidden, no standard handles, its own working
// folder, the parent's environment, killable. POSIX systems start it themselves (a clone on Linux,
// posix_spawn elsewhere) and reap it (ToolProcessPosix.cpp), which costs far less per tool than
// QProcess in a large process; the portable QProcess path stays beside it and is what other
// systems use.

#include <QString>
#include <QStringList>

class QProcess;

#include <functional>
#include <memory>

// Every tool starts in a process group of its own, so that ending it also ends what it started
// (a helper of a wrapper script) and a Ctrl-C on the terminal reaches this program only.

// Tells the ends of the tools given to it from the event loop of the thread that made it; where
// the platform allows, one watch serves all of them and tools that end together take one wake.
// It outlives its tools and is not destroyed from one of their end calls.
class ToolEndWatch
{
public:
    ToolEndWatch();
    ~ToolEndWatch();
    ToolEndWatch(const ToolEndWatch&) = delete;
    ToolEndWatch& operator=(const ToolEndWatch&) = delete;

    struct Impl;
    Impl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

class ToolProcess
{
public:
    virtual ~ToolProcess() = default;

    // Null when the program cannot be started.
    static std::unique_ptr<ToolProcess> start(const QString& program, const QStringList& arguments,
                                              const QString& workingDir);
    // The portable path everywhere, say to compare the two (the benchmark).
    static void setPortableOnly(bool on);
    static bool portableOnly();

    // Calls ended once, from watch's event loop, when the process has ended. Called on watch's
    // thread, which also destroys this.
    virtual void notifyEnd(ToolEndWatch& watch, std::function<void()> ended) = 0;
    // True once the process has ended; waits at most timeoutMs for it.
    virtual bool waitForEnd(int timeoutMs) = 0;
    virtual bool hasEnded() = 0;
    virtual void kill() = 0;

protected:
    ToolProcess() = default;
};

namespace ToolProcessPlatform {
// The native start, or null when this platform has none and the portable one should be used.
// Sets *failed when a native start was tried and the program did not start.
std::unique_ptr<ToolProcess> startNative(const QString& program, const QStringList& arguments,
                                         const QString& workingDir, bool* failed);
// Before start(): the process begins a group of its own (where the platform has groups).
void startsOwnGroup(QProcess& process);
// Ends the process's group and the process; the caller waits for its end.
void killGroup(QProcess& process);
} // namespace ToolProcessPlatform
