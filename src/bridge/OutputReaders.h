#pragma once
// Readers of the tools' answers: key lookup, status line, the MAC discovery file and
// connection tables.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class AppFolder;
class Prompter;

namespace OutputReaders {

constexpr int kKeyLineMax = 511;
// The longest answer read: the largest real one, a parameter dump with a full connection table,
// is a few kilobytes.
constexpr qsizetype kAnswerMax = 64 * 1024;

// The value after the first line that begins with key; empty when no line does. When the file
// does not open, shows "Can't Open configuration file", leaves dest alone and returns false.
bool readKeyValue(QByteArrayView key, QByteArray& dest, const QString& file, Prompter& prompter,
                  int lineMax = kKeyLineMax);

// True when the file opens and its first line (up to 14 characters) begins with text.
bool firstLineBegins(QByteArrayView text, const QString& file);

bool fileExists(const QString& file);

// A tool's answer read from its file once, at most kAnswerMax bytes; the overloads below read it by the same
// rules as the file readers, so a pass opens each answer one time instead of once per key.
class ResponseText
{
public:
    ResponseText() = default;
    explicit ResponseText(const QString& file);
    static ResponseText fromBytes(QByteArray bytes);

    // The file opened for reading.
    bool exists() const { return m_exists; }
    // Empty when the answer was longer than kAnswerMax: it is read as holding nothing.
    const QByteArray& bytes() const { return m_bytes; }
    bool tooLong() const { return m_tooLong; }

private:
    QByteArray m_bytes;
    bool m_exists = false;
    bool m_tooLong = false;
};

bool readKeyValue(QByteArrayView key, QByteArray& dest, const ResponseText& response, Prompter& prompter,
                  int lineMax = kKeyLineMax);
bool firstLineBegins(QByteArrayView text, const ResponseText& response);

// Deletes resources/macdiscover.tmp unless its first line begins with "00".
void applyStaleFileRule(const AppFolder& folder);

struct MacDiscoverAnswer
{
    enum class Kind
    {
        Missing,
        NoAdapter,
        Adapter
    };
    Kind kind = Kind::Missing;
    QByteArray mac;
    int adapterIndex = -1;
};
// resources/macdiscover.tmp. An unusable MAC or adapter digit counts as no adapter.
MacDiscoverAnswer readMacDiscover(const AppFolder& folder);

// Walks one quoted, comma-separated list value.
class QuotedItemCursor
{
public:
    explicit QuotedItemCursor(const QByteArray& list) : m_list(list) {}
    std::optional<QByteArray> next();

private:
    QByteArray m_list;
    qsizetype m_pos = 0;
    bool m_done = false;
};

struct ConnectionEntry
{
    QByteArray mac;
    QByteArray networkId;
    QByteArray bridgeState;
    QByteArray tx;
    QByteArray rx;
};

using ConnectionVisitor = std::function<void(const ConnectionEntry&)>;

// Hands each neighbour of a parameter dump to visit, in the dump's order. Entries whose MAC is
// not 12 hex digits are skipped. Returns the number of entries handed on.
int readConnectionTable(const QString& file, const ConnectionVisitor& visit, Prompter& prompter);
int readConnectionTable(const ResponseText& response, const ConnectionVisitor& visit, Prompter& prompter);

} // namespace OutputReaders
