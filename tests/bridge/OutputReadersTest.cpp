/*
 * Feeds the readers of tool output with small texts and checks the value, the result and the
 * messages each one gives. A test writes its text into a fresh temporary folder, calls the reader
 * on that path and looks at a prompter that records messages instead of showing them. Key lines
 * and connection tables are read from the file and from a ResponseText, and both forms must agree.
 * The case tables further down drive the parameterised tests, so a new case runs through both
 * forms at once.
 */
#include "bridge/OutputReaders.h"

#include "RecordingPrompter.h"
#include "TempAppFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace OutputReaders;

namespace {

struct KeyCase
{
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores, or GoogleTest refuses the suite.
    const char* name;
    QByteArray file;
    const char* key;
    QByteArray expected;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class ReadKeyValueTest : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(ReadKeyValueTest, FindsTheFirstLineBeginningWithTheKey)
{
    const KeyCase& c = GetParam();
    TempAppFolder app;
    app.write(QStringLiteral("ihcp_client.tmp"), c.file);
    RecordingPrompter prompter;
    // Starts with a marker so that a key that is not found can be told from a value never written:
    // where the file can be read, a missing key gives true and an empty value, as in
    // StatusLineOnly.
    QByteArray value = "untouched";
    EXPECT_TRUE(readKeyValue(c.key, value, app.path(QStringLiteral("ihcp_client.tmp")), prompter));
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(prompter.count(), 0u);
}

// The file readers and the in-memory ones agree: value, result and prompts.
TEST_P(ReadKeyValueTest, InMemoryFormReadsTheSameAsTheFile)
{
    const KeyCase& c = GetParam();
    TempAppFolder app;
    app.write(QStringLiteral("Rsp3.tmp"), c.file);
    const QString file = app.path(QStringLiteral("Rsp3.tmp"));
    RecordingPrompter prompter;
    QByteArray fromFile = "untouched";
    const bool fileOk = readKeyValue(c.key, fromFile, file, prompter);
    // One response loads the file and the other takes the bytes directly. For the EmptyFile case
    // both must still say that they exist, since an empty answer is not a missing one.
    for (const ResponseText& response : {ResponseText(file), ResponseText::fromBytes(c.file)}) {
        ASSERT_TRUE(response.exists());
        EXPECT_EQ(response.bytes(), c.file);
        QByteArray inMemory = "untouched";
        EXPECT_EQ(readKeyValue(c.key, inMemory, response, prompter), fileOk);
        EXPECT_EQ(inMemory, fromFile);
        EXPECT_EQ(inMemory, c.expected);
        // The same text as a status line, read up to 14 characters.
        EXPECT_EQ(firstLineBegins(c.key, response), firstLineBegins(c.key, file));
        EXPECT_EQ(firstLineBegins("INFO", response), firstLineBegins("INFO", file));
    }
    EXPECT_EQ(prompter.count(), 0u);
}

// The length matches the longest piece the key reader takes at once. After 511 characters
// "VER=tail" starts a new piece and so counts as a line beginning, while "VER=" followed by kLong
// is cut after 511 characters, which leaves 511 - 4 = 507 for the value. It has to be defined
// above the table, because globals of one file are initialised in order.
const QByteArray kLong = QByteArray(511, 'x');

// Texts with a NUL inside give their length explicitly, as QByteArray would otherwise stop at that
// NUL: "INFO\nVER=ab\0cd\n" is 15 bytes. When such a text is changed, its length must change with
// it. A NUL ends only the piece it stands in, so "VER=1" on the line after a broken status line is
// still found.
const KeyCase kKeyCases[] = {
    KeyCase{"LastLineWithoutLineFeed", "INFO\nMODEL=Z60\nVER=tallow v2", "VER=", "tallow v2"},
    KeyCase{"SameKeyTwiceGivesTheFirst", "INFO\nVER=one\nVER=two\n", "VER=", "one"},
    KeyCase{"OnlyLineBeginningsCount", "INFO\nPLC_CONNECTION_MAC_ADDR='001122334455'\n", "MAC_ADDR=", ""},
    KeyCase{"StatusLineOnly", "INFO\n", "VER=", ""},
    KeyCase{"EmptyFile", "", "VER=", ""},
    KeyCase{"EmptyValue", "INFO\nVER=\nVER=later\n", "VER=", ""},
    KeyCase{"StatusLineIsAnOrdinaryLine", "INFO OK\n", "INFO", " OK"},
    KeyCase{"NulEndsTheValue", QByteArray("INFO\nVER=ab\0cd\n", 15), "VER=", "ab"},
    KeyCase{"LongLineIsReadAsSeveral", "INFO\n" + kLong + "VER=tail\n", "VER=", "tail"},
    KeyCase{"LongValueIsCutAtTheLineLimit", "VER=" + kLong + "\n", "VER=", QByteArray(507, 'x')},
    KeyCase{"CarriageReturnIsKept", "VER=abc\r\n", "VER=", "abc\r"},
    KeyCase{"KeyAcrossTheStatusLimit", "INFO_0123456789ABC\n", "INFO_0123456789ABC", ""},
    KeyCase{"NulInTheStatusLine", QByteArray("IN\0FO\nVER=1\n", 12), "VER=", "1"},
    KeyCase{"NulRightAfterALongPiece", kLong + QByteArray("\0VER=x\n", 7), "VER=", ""}};

INSTANTIATE_TEST_SUITE_P(Responses, ReadKeyValueTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Only a file that can't be opened gives false and a message. The destination then keeps its old
// value, unlike a missing key, which empties it.
TEST(ReadKeyValue, MissingFileShowsTheMessageAndKeepsTheDestination)
{
    TempAppFolder app;
    RecordingPrompter prompter;
    QByteArray value = "kept";
    EXPECT_FALSE(readKeyValue("VER=", value, app.path(QStringLiteral("ihcp_client.tmp")), prompter));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("Can't Open configuration file")});
}

TEST(ResponseText, MissingFileShowsTheMessageWhereTheFileReaderDoes)
{
    TempAppFolder app;
    const QString file = app.path(QStringLiteral("Rsp0.tmp"));
    const ResponseText response(file);
    EXPECT_FALSE(response.exists());
    EXPECT_FALSE(firstLineBegins("INFO", response));

    // Each form has a prompter of its own, so the two lists of messages can be compared whole
    // after the same two calls, the key first and then the table.
    RecordingPrompter fileForm;
    RecordingPrompter memoryForm;
    QByteArray a = "kept";
    QByteArray b = "kept";
    EXPECT_FALSE(readKeyValue("VER=", a, file, fileForm));
    EXPECT_FALSE(readKeyValue("VER=", b, response, memoryForm));
    EXPECT_EQ(b, "kept");
    // The visitor does nothing because no entry can come from a missing response. The table
    // readers report that as a count of 0, the same number an empty table gives, so a caller can't
    // tell the two apart by the count.
    const auto merge = [](const ConnectionEntry&) {};
    EXPECT_EQ(readConnectionTable(file, merge, fileForm), 0);
    EXPECT_EQ(readConnectionTable(response, merge, memoryForm), 0);
    EXPECT_EQ(memoryForm.texts(), fileForm.texts());
    EXPECT_EQ(memoryForm.texts().first(), QStringLiteral("Can't Open configuration file"));
}

// The same file name is rewritten between the checks, so an answer remembered from the previous
// content would fail here. The function takes no prompter: a missing file and an empty one both
// give plain false, and fileExists is what tells them apart.
TEST(FirstLineBegins, StatusPrefixes)
{
    TempAppFolder app;
    const QString f = app.path(QStringLiteral("Rsp0.tmp"));
    EXPECT_FALSE(firstLineBegins("INFO", f)); // missing
    app.write(QStringLiteral("Rsp0.tmp"), "INFO: request done, lots of text\nVER=1\n");
    EXPECT_TRUE(firstLineBegins("INFO", f));
    EXPECT_FALSE(firstLineBegins("2", f));
    app.write(QStringLiteral("Rsp0.tmp"), "2 refused\n");
    EXPECT_TRUE(firstLineBegins("2", f));
    EXPECT_FALSE(firstLineBegins("INFO", f));
    app.write(QStringLiteral("Rsp0.tmp"), "");
    EXPECT_FALSE(firstLineBegins("INFO", f));
    EXPECT_TRUE(fileExists(f));
    EXPECT_FALSE(fileExists(app.path(QStringLiteral("nothing.tmp"))));
}

// Both leading characters count: "0A1122334455" begins with a zero and has the length of a MAC,
// yet its file is removed, as is an empty one.
TEST(StaleFileRule, OnlyAnAnswerBeginningWith00Survives)
{
    const struct
    {
        QByteArray content;
        bool survives;
    } cases[] = {{"001122334455\n0\n", true}, {"E\n", false}, {"0A1122334455\n0\n", false}, {"", false}};
    for (const auto& c : cases) {
        TempAppFolder app;
        app.write(QStringLiteral("resources/macdiscover.tmp"), c.content);
        applyStaleFileRule(app.folder());
        EXPECT_EQ(app.exists(QStringLiteral("resources/macdiscover.tmp")), c.survives)
            << c.content.constData();
    }
    TempAppFolder empty;
    applyStaleFileRule(empty.folder()); // nothing to do, nothing breaks
}

// The first line carries the MAC and the second the adapter index. A file that is there but lacks
// a usable MAC or index gives NoAdapter, with an empty MAC and index -1; Missing is kept for a
// file that does not exist. The MAC keeps the case it was written in, and text after its 12 digits
// is dropped.
TEST(MacDiscover, AnswersAndUnusableAnswers)
{
    using Kind = MacDiscoverAnswer::Kind;
    const struct
    {
        const char* name;
        QByteArray content;
        Kind kind;
        QByteArray mac;
        int index;
    } cases[] = {
        {"adapter", "00A0C9112233\n2\n", Kind::Adapter, "00A0C9112233", 2},
        {"index above three", "00a0c9112233\n7\n", Kind::Adapter, "00a0c9112233", 7},
        {"extra text after the MAC", "00A0C9112233 local\n1\n", Kind::Adapter, "00A0C9112233", 1},
        {"no adapter", "E\n", Kind::NoAdapter, "", -1},
        {"short MAC", "00A0C91122\n0\n", Kind::NoAdapter, "", -1},
        {"MAC with a path in it", "../../etc/x\n0\n", Kind::NoAdapter, "", -1},
        {"no index line", "00A0C9112233\n", Kind::NoAdapter, "", -1},
        {"index not a digit", "00A0C9112233\nx\n", Kind::NoAdapter, "", -1},
        {"empty", "", Kind::NoAdapter, "", -1},
    };
    for (const auto& c : cases) {
        TempAppFolder app;
        app.write(QStringLiteral("resources/macdiscover.tmp"), c.content);
        const MacDiscoverAnswer a = readMacDiscover(app.folder());
        EXPECT_EQ(a.kind, c.kind) << c.name;
        EXPECT_EQ(a.mac, c.mac) << c.name;
        EXPECT_EQ(a.adapterIndex, c.index) << c.name;
    }
    TempAppFolder none;
    EXPECT_EQ(readMacDiscover(none.folder()).kind, Kind::Missing);
}

std::vector<QByteArray> items(const QByteArray& list)
{
    QuotedItemCursor cursor(list);
    std::vector<QByteArray> out;
    // The loop ends when next() returns no item, not when an item is empty, so '' is collected as
    // an empty entry and the walk goes on to 'x'.
    while (auto item = cursor.next())
        out.push_back(*item);
    return out;
}

// Quotes alone mark the items; commas and other text between them are passed over. An item without
// its closing quote is dropped and ends the walk.
TEST(QuotedItemCursor, WalksQuotedItems)
{
    EXPECT_EQ(items("'a','bc'"), (std::vector<QByteArray>{"a", "bc"}));
    EXPECT_EQ(items("'','x'"), (std::vector<QByteArray>{"", "x"}));
    EXPECT_EQ(items("'a', junk 'b'"), (std::vector<QByteArray>{"a", "b"}));
    EXPECT_EQ(items("'a','unterminated"), (std::vector<QByteArray>{"a"}));
    EXPECT_TRUE(items("").empty());
    EXPECT_TRUE(items("no quotes").empty());
}

struct TableCase
{
    const char* name;
    QByteArray dump;
    // The MACs expected at the merge, in the order of the calls; their number is also the expected
    // return value.
    std::vector<QByteArray> macs;
    friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
};

class ConnectionTableTest : public ::testing::TestWithParam<TableCase>
{
};

// Lists are given with their quotes and commas already in place, and an empty string leaves a key
// with nothing after it. Longer lists arrive as QByteArray and convert to const char*, so they
// must not contain a NUL.
QByteArray table(const char* macs, const char* ids, const char* br, const char* tx, const char* rx)
{
    return QByteArray("INFO\nPLC_CONNECTION_MAC_ADDR=") + macs + "\nPLC_CONNECTION_NET_ID_STR=" + ids +
           "\nPLC_CONNECTION_BR_STATE=" + br + "\nPLC_CONNECTION_PHY_TX_XPUT=" + tx +
           "\nPLC_CONNECTION_PHY_RX_XPUT=" + rx + "\n";
}

TEST_P(ConnectionTableTest, HandsEachCompleteEntryToTheMerge)
{
    const TableCase& c = GetParam();
    TempAppFolder app;
    app.write(QStringLiteral("ihcp_client.tmp"), c.dump);
    RecordingPrompter prompter;
    std::vector<QByteArray> merged;
    const int n = readConnectionTable(
        app.path(QStringLiteral("ihcp_client.tmp")),
        [&](const ConnectionEntry& e) { merged.push_back(e.mac); }, prompter);
    // The result counts entries handed to the visitor, not items in the MAC list: BadMacSkipped
    // lists two MACs, but one is passed over and the count is 1.
    EXPECT_EQ(n, int(c.macs.size()));
    EXPECT_EQ(merged, c.macs);
}

// Equal MACs are expected 40 times over, since the reader hands on each entry and leaves joining
// duplicates to its visitor.
std::vector<QByteArray> fortyThenOne(const QByteArray& forty, const QByteArray& last)
{
    std::vector<QByteArray> macs(40, forty);
    macs.push_back(last);
    return macs;
}

// Takes the read as a function so that the file and in-memory forms share one visitor and one
// check of the count. The fields are copied into arrays, which compare all five columns with a
// single ==.
std::vector<std::array<QByteArray, 5>> mergedEntries(const std::function<int(const ConnectionVisitor&)>& read)
{
    std::vector<std::array<QByteArray, 5>> merged;
    const int n = read([&](const ConnectionEntry& e) {
        merged.push_back({e.mac, e.networkId, e.bridgeState, e.tx, e.rx});
    });
    EXPECT_EQ(n, int(merged.size()));
    return merged;
}

TEST_P(ConnectionTableTest, InMemoryFormMergesTheSameEntries)
{
    const TableCase& c = GetParam();
    TempAppFolder app;
    app.write(QStringLiteral("Rsp1.tmp"), c.dump);
    const QString file = app.path(QStringLiteral("Rsp1.tmp"));
    RecordingPrompter prompter;
    const auto fromFile = mergedEntries(
        [&](const ConnectionVisitor& visit) { return readConnectionTable(file, visit, prompter); });
    const auto inMemory = mergedEntries([&](const ConnectionVisitor& visit) {
        return readConnectionTable(ResponseText(file), visit, prompter);
    });
    EXPECT_EQ(inMemory, fromFile);
    EXPECT_EQ(inMemory.size(), c.macs.size());
    // Short, empty and unterminated lists are read without a message; a file that can't be opened
    // is the case that shows one.
    EXPECT_EQ(prompter.count(), 0u);
}

// An entry needs an item from each of the five lists, so two MACs with a single RX value give one
// entry. In the last case the MAC list is 40 * 15 + 14 = 614 characters, beyond the 511 at which a
// single value is cut; a reader with that limit would lose 0011223344AA at the end.
const TableCase kTableCases[] = {
    TableCase{"TwoEntriesInListOrder",
              table("'001122334455','0011223344AA'", "'Home','Home'", "'1','1'", "'100','80'", "'90','70'"),
              {"001122334455", "0011223344AA"}},
    TableCase{"ShortestListWins",
              table("'001122334455','0011223344AA'", "'Home','Home'", "'1','1'", "'100','80'", "'90'"),
              {"001122334455"}},
    TableCase{"EmptyList", table("", "", "", "", ""), {}},
    TableCase{"BadMacSkipped",
              table("'../x','0011223344AA'", "'Home','Home'", "'1','1'", "'100','80'", "'90','70'"),
              {"0011223344AA"}},
    TableCase{"UnterminatedItemStops",
              table("'001122334455','0011223344AA", "'Home','Home'", "'1','1'", "'100','80'", "'90','70'"),
              {"001122334455"}},
    TableCase{"KeysInAnyOrderAndTheFirstLineOfARepeatedKey",
              "INFO\nPLC_CONNECTION_PHY_RX_XPUT='90'\nPLC_CONNECTION_MAC_ADDR='001122334455'\n"
              "PLC_CONNECTION_PHY_TX_XPUT='100'\nPLC_CONNECTION_MAC_ADDR='0011223344AA','001122334466'\n"
              "PLC_CONNECTION_BR_STATE='1'\nPLC_CONNECTION_NET_ID_STR='Home'\n",
              {"001122334455"}},
    TableCase{"ListsReadWholePastTheKeyLimit",
              table(QByteArray("'001122334455',").repeated(40) + "'0011223344AA'",
                    QByteArray("'Home',").repeated(40) + "'Net2'", QByteArray("'1',").repeated(40) + "'2'",
                    QByteArray("'100',").repeated(40) + "'80'", QByteArray("'90',").repeated(40) + "'70'"),
              fortyThenOne("001122334455", "0011223344AA")}};

INSTANTIATE_TEST_SUITE_P(Tables, ConnectionTableTest, ::testing::ValuesIn(kTableCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ConnectionTable, LongListsAreReadWhole)
{
    TempAppFolder app;
    QByteArray macs, ids, br, tx, rx;
    for (int i = 0; i < 60; ++i) {
        const QByteArray sep = i ? "," : "";
        // Counting from 16 gives two hex digits throughout, "10" for the first and "4B" for the
        // last, so the 60 MACs differ and each has 12 digits.
        macs += sep + "'0011223344" + QByteArray::number(i + 16, 16).toUpper().rightJustified(2, '0') + "'";
        ids += sep + "'Home'";
        br += sep + "'1'";
        tx += sep + "'100'";
        rx += sep + "'90'";
    }
    // Keeps the test meaningful if the limit is raised: the list is 60 * 14 + 59 = 899 characters,
    // and with a limit at or above that the case would no longer prove anything.
    ASSERT_GT(macs.size(), kKeyLineMax);
    app.write(QStringLiteral("Rsp0.tmp"), table(macs, ids, br, tx, rx));
    RecordingPrompter prompter;
    // Counts the visitor's calls apart from the returned number, so a reader that reports 60 but
    // hands on fewer entries fails.
    int seen = 0;
    const int n = readConnectionTable(
        app.path(QStringLiteral("Rsp0.tmp")),
        [&](const ConnectionEntry& e) {
            ++seen;
            EXPECT_EQ(e.tx, "100");
            EXPECT_EQ(e.rx, "90");
            EXPECT_EQ(e.networkId, "Home");
        },
        prompter);
    EXPECT_EQ(n, 60);
    EXPECT_EQ(seen, 60);
}

} // namespace
