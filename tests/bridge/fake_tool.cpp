// A stand-in for a tool in bridge tests: records how it was started, then behaves as told by
// FAKE_TOOL_* variables.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

// Microseconds of the monotonic clock, which changes of the system time do not move. The
// nanoseconds are cut, not rounded: 3 s and 2500 ns give 3000002.
static long long nowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The order is sleep, output, log. A tool killed in its sleep leaves neither file, and a log means
// that the output was already written and closed.
int main(int argc, char** argv)
{
    const long long started = nowUs();
    const char* logDir = std::getenv("FAKE_TOOL_LOG");
    const char* sleepMs = std::getenv("FAKE_TOOL_SLEEP_MS");
    const char* output = std::getenv("FAKE_TOOL_OUTPUT");

    std::string outFile;
    // The bound makes sure that a value follows, so a final -o is ignored; if -o is given twice,
    // the last one counts.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-o") == 0)
            outFile = argv[i + 1];

    if (sleepMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleepMs)));

    if (output && !outFile.empty()) {
        if (FILE* f = std::fopen(outFile.c_str(), "w")) {
            std::fputs(output, f);
            std::fclose(f);
        }
    }

    if (logDir) {
        char cwd[4096] = {};
        if (!getcwd(cwd, sizeof cwd))
            cwd[0] = '\0';
        // The pid keeps tools that run at the same time from writing to one log.
        const std::string name = std::string(logDir) + "/run-" + std::to_string(getpid()) + ".log";
        if (FILE* f = std::fopen(name.c_str(), "w")) {
            std::fprintf(f, "%lld %lld\n%s\n", started, nowUs(), cwd);
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            // Standard input must be closed or empty.
            std::fprintf(f, "stdin:%d\n", std::fgetc(stdin) == EOF ? 0 : 1);
            std::fclose(f);
        }
    }
    return 0;
}
