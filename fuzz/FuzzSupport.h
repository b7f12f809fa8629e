#pragma once
// What every fuzz target shares: one scratch application folder, a prompter that only counts,
// invariant checks that abort (so libFuzzer keeps the input), and the request-file rules.

#include "CountingPrompter.h"
#include "bridge/AppFolder.h"
#include "bridge/MacString.h"
#include "bridge/Prompter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, ...)                                                                                \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n  ", __FILE__, __LINE__, #cond);            \
            std::fprintf(stderr, __VA_ARGS__);                                                               \
            std::fprintf(stderr, "\n");                                                                      \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace fuzz {

using CountingPrompter = ::CountingPrompter;

// One folder for the process, emptied by the caller's writes: inputs run one after another.
inline const AppFolder& scratchFolder()
{
    static QTemporaryDir dir;
    static const AppFolder folder = [] {
        QDir(dir.path()).mkpath(QStringLiteral("resources"));
        return AppFolder(dir.path());
    }();
    return folder;
}

inline void writeFile(const QString& path, QByteArrayView bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write %s", qPrintable(path));
    f.write(bytes.data(), bytes.size());
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray printable(QByteArrayView text)
{
    return text.toByteArray().toPercentEncoding(" =:'.,");
}

// A request file the tool would execute: "GET|POST <12 hex digits>", then lines free of control
// characters, each ended by a line feed.
inline void checkRequestFile(const QString& path)
{
    const QByteArray text = readFile(path);
    FUZZ_CHECK(text.endsWith('\n'), "request %s: %s", qPrintable(path), printable(text).constData());
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    const QByteArray& head = lines.first();
    const qsizetype space = head.indexOf(' ');
    FUZZ_CHECK(space > 0 && (head.first(space) == "GET" || head.first(space) == "POST"), "request head %s",
               printable(head).constData());
    FUZZ_CHECK(isValidMacString(head.sliced(space + 1)), "MAC in request: %s", printable(head).constData());
    for (const QByteArray& line : lines)
        for (char c : line) {
            const auto u = static_cast<unsigned char>(c);
            FUZZ_CHECK(u >= 0x20 && u != 0x7f, "control character in request line: %s",
                       printable(line).constData());
        }
}

// Splits an input into parts at each line "%%\n" (the seeds use it between answers).
inline QList<QByteArray> splitParts(QByteArrayView input, int maxParts)
{
    QList<QByteArray> parts;
    QByteArray all = input.toByteArray();
    qsizetype from = 0;
    while (parts.size() < maxParts - 1) {
        const qsizetype at = all.indexOf("\n%%\n", from);
        if (at < 0)
            break;
        parts << all.mid(from, at + 1 - from);
        from = at + 4;
    }
    parts << all.mid(from);
    return parts;
}

} // namespace fuzz
