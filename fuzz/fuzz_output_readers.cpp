// The tool-output readers over any answer, read from memory and from a file: both forms agree,
// no value carries a line break or outgrows a line, the connection table is what its five lists
// give, and every neighbour handed on has a MAC of 12 hexadecimal digits.

#include "FuzzSupport.h"
#include "bridge/OutputReaders.h"

#include <vector>

using namespace OutputReaders;

namespace {

// Some keys end in "=" and some do not, so the reader is also tried with a bare word as the
// prefix.
const char* const kKeys[] = {"VER=",
                             "MAC_ADDR=",
                             "NET_ID_STR=",
                             "MODEL=",
                             "SILENCE_WINDOW_MODE=",
                             "PLC_CONNECTION_MAC_ADDR=",
                             "FLUP_STATUS",
                             "CRITERION_0=",
                             "INFO",
                             ""};
// Includes a status that itself contains a line feed, and one that is a whole key and value.
const char* const kStatus[] = {"INFO", "2", "", "INFO\n", "FLUP_STATUS=Done1"};

// Collects the entries of one connection table. A null memory selects the overload that opens the
// file; otherwise file is ignored. The reader's own return value goes to count, so the caller can
// compare it with the number of visits.
std::vector<ConnectionEntry> table(const ResponseText* memory, const QString& file,
                                   fuzz::CountingPrompter& prompter, int& count)
{
    std::vector<ConnectionEntry> entries;
    const ConnectionVisitor collect = [&](const ConnectionEntry& e) {
        FUZZ_CHECK(isValidMacString(e.mac), "neighbour MAC %s", fuzz::printable(e.mac).constData());
        // Items are cut out of quoted lists, so a quote or line feed left inside one means its end
        // was missed.
        for (const QByteArray* item : {&e.mac, &e.networkId, &e.bridgeState, &e.tx, &e.rx})
            FUZZ_CHECK(!item->contains('\'') && !item->contains('\n'), "item %s",
                       fuzz::printable(*item).constData());
        entries.push_back(e);
    };
    count = memory ? readConnectionTable(*memory, collect, prompter)
                   : readConnectionTable(file, collect, prompter);
    return entries;
}

// Order counts: the same neighbours in another sequence are a difference. Sizes are compared
// first, so index i is valid in both vectors.
bool sameEntries(const std::vector<ConnectionEntry>& a, const std::vector<ConnectionEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].mac != b[i].mac || a[i].networkId != b[i].networkId ||
            a[i].bridgeState != b[i].bridgeState || a[i].tx != b[i].tx || a[i].rx != b[i].rx)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const AppFolder& folder = fuzz::scratchFolder();
    const QString file = folder.path(QStringLiteral("ihcp_client.tmp"));
    fuzz::writeFile(file, input);
    fuzz::CountingPrompter prompter;

    const ResponseText fromFile(file);
    const ResponseText inMemory = ResponseText::fromBytes(input.toByteArray());
    // Establishes that both sources hold the same bytes; without that, the differences looked for
    // below could come from reading the file rather than from the readers.
    FUZZ_CHECK(fromFile.exists() && fromFile.bytes() == inMemory.bytes(), "answer read back differs");

    for (const char* key : kKeys) {
        // All three start from the same marker text, so a form that leaves its output alone while
        // another clears or fills it shows up in the comparison.
        QByteArray viaFile = "untouched";
        QByteArray viaText = "untouched";
        QByteArray viaMemory = "untouched";
        const bool a = readKeyValue(key, viaFile, file, prompter);
        const bool b = readKeyValue(key, viaText, fromFile, prompter);
        const bool c = readKeyValue(key, viaMemory, inMemory, prompter);
        // True means the answer could be read, not that the key was found: the same result is
        // required for keys the input does not contain.
        FUZZ_CHECK(a && b && c, "an answer that opens counts as unreadable for %s", key);
        FUZZ_CHECK(viaFile == viaText && viaText == viaMemory, "key %s: file '%s' memory '%s'", key,
                   fuzz::printable(viaFile).constData(), fuzz::printable(viaMemory).constData());
        FUZZ_CHECK(!viaFile.contains('\n'), "value of %s holds a line feed", key);
        // The key counts towards the limit: with "VER=", four characters, the value may have at
        // most kKeyLineMax - 4.
        FUZZ_CHECK(viaFile.size() + qstrlen(key) <= kKeyLineMax, "value of %s longer than a line (%lld)", key,
                   static_cast<long long>(viaFile.size()));
        // The value is what follows the key on some line of the answer.
        if (!viaFile.isEmpty())
            FUZZ_CHECK(input.toByteArray().contains(QByteArray(key) + viaFile),
                       "value of %s not in the answer", key);
    }
    for (const char* status : kStatus) {
        const bool viaFile = firstLineBegins(status, file);
        FUZZ_CHECK(viaFile == firstLineBegins(status, fromFile) &&
                       viaFile == firstLineBegins(status, inMemory),
                   "status %s read differently", status);
        // Checked in one direction only: a status reported as found must be the start of the
        // input, while a false result is merely required to agree across the three forms.
        if (viaFile)
            FUZZ_CHECK(input.startsWith(status), "status %s found where the answer does not begin with it",
                       status);
    }

    int countFile = 0;
    int countMemory = 0;
    // The null pointer selects reading from the file; the next call passes the in-memory answer
    // instead.
    const auto a = table(nullptr, file, prompter, countFile);
    const auto b = table(&inMemory, file, prompter, countMemory);
    FUZZ_CHECK(sameEntries(a, b), "connection tables differ: %zu from the file, %zu from memory", a.size(),
               b.size());
    // The returned count must equal the number of times the visitor ran, for both forms.
    FUZZ_CHECK(countFile == static_cast<int>(a.size()) && countMemory == countFile, "merge count %d for %zu",
               countFile, a.size());

    // The table is the five lists as the key reader finds them, whatever else the answer holds
    // and in whatever order.
    const char* const listKeys[] = {
        "PLC_CONNECTION_MAC_ADDR=", "PLC_CONNECTION_NET_ID_STR=", "PLC_CONNECTION_BR_STATE=",
        "PLC_CONNECTION_PHY_TX_XPUT=", "PLC_CONNECTION_PHY_RX_XPUT="};
    // Rebuilds a minimal answer with just the five lists, one per line in a fixed order. If its
    // table differs from the full one, the table reader found a list elsewhere than the key reader
    // did.
    QByteArray canonical;
    for (const char* key : listKeys) {
        QByteArray value;
        // Passes 1 << 20, that is 1,048,576, in place of the default limit, so that long lists are
        // not cut short before the comparison.
        readKeyValue(key, value, inMemory, prompter, 1 << 20);
        canonical += QByteArray(key) + value + '\n';
    }
    int countCanonical = 0;
    const ResponseText canonicalText = ResponseText::fromBytes(canonical);
    const auto c = table(&canonicalText, file, prompter, countCanonical);
    // Compared with the in-memory table b, which already equals the file's table a.
    FUZZ_CHECK(sameEntries(b, c), "the table holds %zu entries, its five lists %zu", b.size(), c.size());

    QByteArray list;
    readKeyValue("PLC_CONNECTION_MAC_ADDR=", list, inMemory, prompter);
    QuotedItemCursor cursor(list);
    int items = 0;
    while (const auto item = cursor.next()) {
        // An item takes at least its two quotes, so a list of 6 bytes can give 3 items at most.
        // The bound also stops a cursor that no longer advances, which would otherwise loop
        // forever.
        FUZZ_CHECK(!item->contains('\'') && ++items <= list.size() / 2, "cursor item %s",
                   fuzz::printable(*item).constData());
    }
    // The loop ended on an empty result, and asking once more must give the same, so callers may
    // call next() again after the end.
    FUZZ_CHECK(!cursor.next(), "a used-up cursor gave another item");
    // One prompter served all the calls above, so this single check at the end covers the key,
    // table and list reads together.
    FUZZ_CHECK(prompter.count == 0, "a readable answer made %d message boxes", prompter.count);
    return 0;
}
