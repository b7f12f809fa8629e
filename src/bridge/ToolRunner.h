#pragma once
// Starts the external tools hidden, with no standard handles, and waits for them.

#include "bridge/AppFolder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QProcess;
class ToolProcess;

struct ToolCommand
{
    QString program; // relative to the application folder, e.g. "resources/ihcp_client.exe"
    QStringList arguments;
    QString workingDir; // relative to the application folder; empty: the application folder
    QString output;     // relative to the application folder; removed before the tool starts

    // ihcp_client.exe from the application folder: request through the adapter, the answer in
    // output (relative to the folder), or in the tool's own ihcp_client.tmp when output is empty.
    static ToolCommand ihcpClient(const QString& request, const QString& adapter,
                                  const QString& output = QString());
};

// Told when a wait begins and ends on the user-interface thread (wait cursor, input blocked).
class WaitObserver
{
public:
    virtual ~WaitObserver() = default;
    virtual void waitStarted() = 0;
    // The tools of a wait have all ended; its event loop is about to return. Whatever the observer
    // runs meanwhile (a modal box of its own) must end here.
    virtual void waitFinishing() {}
    virtual void waitEnded() = 0;
};

// A started tool that the caller polls (adapter poll, firmware upload).
class RunningTool
{
public:
    explicit RunningTool(std::unique_ptr<QProcess> process);
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    // True once the process has ended; waits at most timeoutMs for it. A stop request ends the
    // tool and counts as its end.
    bool probe(int timeoutMs);
    void terminate();
    int exitCode() const;

private:
    std::unique_ptr<QProcess> m_process;
    bool m_ended = false;
};

class ToolRunner
{
public:
    static constexpr int kBatchSize = 16;
    static constexpr int kPollProbeMs = 500;

    explicit ToolRunner(const AppFolder& folder) : m_folder(folder) {}

    const AppFolder& folder() const { return m_folder; }

    // Starts without waiting; null when the tool cannot be started.
    std::unique_ptr<RunningTool> start(const ToolCommand& command) const;

    // Single: waits up to the time limit. False when the tool could not be started.
    bool runSingle(const ToolCommand& command) const;

    // Batch: every command runs, at most kBatchSize at once; the next starts as soon as one ends. A
    // tool still running at the time limit is ended, and its command reads no answer.
    // Returns, per command, whether it could be started. With elapsedMs, also each command's time
    // from its start until it was seen to end (-1 for one that did not start). onEnded(i) runs on
    // this thread as soon as command i's tool has ended on its own and its slot has been given to
    // the next command, so its answer can be read while the others run; a tool ended by a stop
    // is not reported there.
    std::vector<bool> runBatch(const std::vector<ToolCommand>& commands,
                               std::vector<qint64>* elapsedMs = nullptr,
                               const std::function<void(size_t)>& onEnded = {}) const;

    // None: starts and forgets. False when the tool could not be started.
    bool startDetached(const ToolCommand& command) const;

    enum class ProgressEnd
    {
        Finished,
        Stopped,
        FailedToStart
    };
    // Poll with progress: probes every stepMs; after each probe that finds the tool still running,
    // onWait(n) is called with the wait's number (1, 2, ...); returning false terminates the tool.
    ProgressEnd runWithProgress(const ToolCommand& command, int stepMs,
                                const std::function<bool(int)>& onWait) const;

    // A pause that keeps windows painted and user input blocked, like a tool wait.
    static void pause(int ms);

    // True while any wait is under way on the user-interface thread; timer handling stands still.
    static bool waitInProgress();
    // Ends the tools of every wait under way on the user-interface thread; each command goes on as
    // if they had not answered. Call on that thread (a Stop button, a stop request of the session).
    static void stopCurrentWaits();
    // The session is ending: stops the current waits, and every later wait on the user-interface
    // thread ends its tools as soon as they are started, so the shutdown is never held up.
    static void stopAllWaits();
    static void setWaitObserver(WaitObserver* observer);

    // How long a waited tool (single or batch) may run before it is ended; 0, the default, is no
    // limit. The tools a caller polls (RunningTool) keep their own limits.
    static void setTimeLimit(int ms);
    static int timeLimit();

private:
    std::unique_ptr<QProcess> prepare(const ToolCommand& command) const;
    QString workingDir(const ToolCommand& command) const;
    void removeOutput(const ToolCommand& command) const;
    std::unique_ptr<ToolProcess> startTool(const ToolCommand& command) const;

    AppFolder m_folder;
};
