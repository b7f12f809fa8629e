// The link table a pass keeps: every entry of every table it read, foreign neighbours apart.

#include "state/LinkTable.h"
#include "DiscoveryFixture.h"
#include "MapNetwork.h"
#include "discovery/Discovery.h"

#include <algorithm>
#include <ostream>
#include <tuple>

// GoogleTest finds this printer by argument-dependent lookup, so it stays outside the unnamed
// namespace below. The rates appear first as text and then as parsed numbers, which shows a
// mismatch between the two.
void PrintTo(const LinkEntry& e, std::ostream* os)
{
    *os << e.reporter.constData() << "->" << e.neighbour.constData() << " [" << e.networkId.constData() << "|"
        << e.bridgeState.constData() << "] " << e.txText.constData() << "/" << e.rxText.constData() << " ("
        << e.tx << "/" << e.rx << ")";
}

namespace {

using namespace MapNetwork;

class LinkTablePass : public DiscoveryTest
{
protected:
    static NetworkBuilder network(bool withB = true) { return MapNetwork::build(withB); }
    // Each pass gets a new Discovery on the same context, so what lasts from one pass to the next
    // is in the shared state and files, not in the Discovery object.
    Discovery::Result pass()
    {
        Discovery d(*m_ctx);
        return d.FullRefresh();
    }
    // Derives the texts and the numbers from the same rates, so it fits only entries whose text is
    // a plain number, such as "120" with 120.
    static LinkEntry entry(const QString& reporter, const QString& neighbour, int tx, int rx,
                           const char* networkId = "Attic")
    {
        return LinkEntry{reporter.toLatin1(),    neighbour.toLatin1(),   networkId, "Forwarding",
                         QByteArray::number(tx), QByteArray::number(rx), tx,        rx};
    }
    // Orders by reporter, then neighbour, so that a comparison doesn't depend on the order in
    // which the remote tables were read.
    static std::vector<LinkEntry> sorted(std::vector<LinkEntry> v)
    {
        std::sort(v.begin(), v.end(), [](const LinkEntry& x, const LinkEntry& y) {
            return std::tie(x.reporter, x.neighbour) < std::tie(y.reporter, y.neighbour);
        });
        return v;
    }
};

TEST_F(LinkTablePass, HoldsExactlyTheReportedEntries)
{
    writeNetwork(network());
    setLocal(L);
    ASSERT_EQ(pass(), Discovery::Result::Ok);

    const LinkTable& t = m_state.links;
    EXPECT_EQ(t.localMac(), L.toLatin1());
    // B was met only through A: it got no GET, so no table of its own.
    const std::vector<LinkEntry> expected{
        entry(L, A, 120, 110), entry(L, C, 60, 55),                      // the local table
        entry(A, L, 110, 120), entry(A, C, 70, 65), entry(A, B, 90, 40), // A's answer
        entry(C, L, 55, 60),   entry(C, A, 65, 70),                      // C's answer
    };
    // Both sides are sorted here; the reading order of the local table is checked separately on
    // the unsorted entries.
    EXPECT_EQ(sorted(t.entries()), sorted(expected));
    // The local table is read first.
    ASSERT_GE(t.entries().size(), 2u);
    EXPECT_EQ(t.entries()[0].reporter, L.toLatin1());
    EXPECT_EQ(t.entries()[1].reporter, L.toLatin1());
    // F reports another network ID, so its entry is kept apart even though its bridge state is
    // "Forwarding" like the others.
    EXPECT_EQ(t.foreignEntries(), (std::vector<LinkEntry>{entry(L, F, 80, 75, "Network #1")}));

    // The device list is what it always was: no foreign device, B relayed with combined rates.
    EXPECT_EQ(m_state.devices.size(), 3u);
    EXPECT_EQ(device(F), nullptr);
    ASSERT_NE(device(B), nullptr);
    EXPECT_EQ(device(B)->direct, 0);
    // The product of the two hops over their sum is 10800 / 210 = 51.4, shown as 51. The relayed
    // rate carries a unit, while A's direct rate stays the bare text "120".
    EXPECT_EQ(device(B)->txText.view(), "51 Mbps"); // 120 * 90 / 210
    EXPECT_EQ(device(A)->txText.view(), "120");
}

TEST_F(LinkTablePass, EachSuccessfulPassReplacesTheTableAndAFailedOneKeepsIt)
{
    writeNetwork(network());
    setLocal(L);
    ASSERT_EQ(pass(), Discovery::Result::Ok);

    writeNetwork(network(false));
    ASSERT_EQ(pass(), Discovery::Result::Ok);
    const auto mentionsB = [&](const std::vector<LinkEntry>& v) {
        return std::any_of(v.begin(), v.end(), [](const LinkEntry& e) {
            return e.neighbour == B.toLatin1() || e.reporter == B.toLatin1();
        });
    };
    EXPECT_FALSE(mentionsB(m_state.links.entries()));
    // Without B, the three tables hold two entries each. Seven entries before and six now, with
    // still one foreign entry, show that the second pass replaced the table instead of adding to
    // it.
    EXPECT_EQ(m_state.links.entries().size(), 6u);
    EXPECT_EQ(m_state.links.foreignEntries().size(), 1u);

    // A copy is needed, since the next pass works on the same m_state.links.
    const std::vector<LinkEntry> before = m_state.links.entries();
    // A silent local device makes the whole pass fail, and the table of the last good pass must
    // survive that.
    m_dir.setNetworkDeviceValue(L.toLatin1(), QStringLiteral("silent"), true);
    ASSERT_EQ(pass(), Discovery::Result::Failed);
    EXPECT_EQ(m_state.links.entries(), before);
}

TEST(LinkTable, KeepsTextsAsGivenAndTheirLeadingNumbers)
{
    LinkTable t("0011223344C0");
    // The number is read past the leading space and up to the unit, so " 87 Mbps" gives 87; "n/a"
    // has no leading number and gives 0. The texts themselves stay untouched.
    t.add("0011223344C0", {"0011223344C1", "Attic", "Forwarding", " 87 Mbps", "n/a"});
    t.add("0011223344C0", {"0011223344C2", "Network #2", "Standby", "12", "9"});
    ASSERT_EQ(t.entries().size(), 1u);
    EXPECT_EQ(t.entries()[0].txText, " 87 Mbps");
    EXPECT_EQ(t.entries()[0].tx, 87);
    EXPECT_EQ(t.entries()[0].rxText, "n/a");
    EXPECT_EQ(t.entries()[0].rx, 0);
    ASSERT_EQ(t.foreignEntries().size(), 1u);
    EXPECT_EQ(t.foreignEntries()[0].bridgeState, "Standby");
}

} // namespace
