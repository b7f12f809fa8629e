/*
 * Checks the text of the diagnostics report and the rules behind it, without a page. Most tests
 * build an AppState and some interfaces, turn them into DiagFacts with a fixed host and time, and
 * pass these to the list, text or file functions, with a DeviceHistory for the device table. Whole
 * reports are compared with stored files, the single rules with small tables. The last test reads
 * the running system and compares the result with what the kernel and the release file say.
 */
#include "diag/DiagReport.h"

#include "RecordingPrompter.h"
#include "TempAppFolder.h"
#include "history/DeviceHistory.h"
#include "state/AppState.h"

#include "ProductSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/utsname.h>

namespace {

// Reads an expected report from the test data folder, whose path the build supplies as a string
// literal. If the file cannot be opened the test is marked failed and the comparison goes on with
// empty contents.
QByteArray golden(const char* name)
{
    QFile f(QStringLiteral(ZEPH60_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

HostFacts fixedHost()
{
    HostFacts h;
    h.computerName = QStringLiteral("supportpc");
    h.userName = QStringLiteral("alice");
    h.processorType = 8664;
    // The three numbers end up as V6.1, Build 0 in the platform line.
    h.osPlatformLine = formatOsPlatformLine(QStringLiteral("Debian GNU/Linux 12 (bookworm)"), 6, 1, 0);
    h.versionText = QStringLiteral("1.0.1.9");
    return h;
}

const QDateTime kNow(QDate(2007, 9, 13), QTime(14, 5, 9));

// A state with discovery done and each text of the local block filled in. Tests that want a block
// left out start from this and spoil one value.
AppState localState()
{
    AppState s;
    s.ready = 1;
    // A reference into s, so the assignments below change the state that is returned.
    NicEntry& nic = s.current();
    nic.mac = "00B052123456";
    nic.firmwareVersion = "tallow_qz20r_9010_v2 s2_2_5_cvs";
    nic.networkId = "HomeMeshNet";
    nic.model = "ZEPH60";
    s.referenceImageName = QStringLiteral("zeph60_fw.bin");
    return s;
}

// The second interface has no description, to show that it gets a single line while the others get
// two.
std::vector<NicInfo> threeNics()
{
    return {{QStringLiteral("eth0"), QStringLiteral("Intel Ethernet")},
            {QStringLiteral("lo"), QString()},
            {QStringLiteral("any"), QStringLiteral("Pseudo-device that captures on all interfaces")}};
}

// Local adapter, a renamed remote, one without network ID or rates, and one whose texts overrun
// their columns.
void fillHistory(DeviceHistory& h)
{
    // Comes before the first record is made, because the times in the report must match the stored
    // file.
    h.setClock([] { return kNow; });
    h.FindOrAddDevice("00B052123456");
    h.SetLocation("00B052123456", "Local");
    h.SetNetworkId("00B052123456", "HomeMeshNet");
    h.SetFirmwareVersion("00B052123456", "tallow_qz20r_9010_v2 s2_2_5_cvs");
    h.SetMaxTx("00B052123456", 180);
    h.SetMaxRx("00B052123456", 150);
    h.FindOrAddDevice("00B052000002");
    h.SetDeviceName("00B052000002", "Kitchen", "");
    h.SetLocation("00B052000002", "Remote");
    h.SetNetworkId("00B052000002", "HomeMeshNet");
    h.SetFirmwareVersion("00B052000002", "fw-2");
    h.SetMaxTx("00B052000002", 123);
    h.SetMaxRx("00B052000002", 95);
    h.FindOrAddDevice("00B052000003");
    h.SetLocation("00B052000003", "Remote");
    h.SetDeviceName("00B052000004", "NameOfTwentyChars123", "NetworkIdOfTwentyFive25");
    h.SetFirmwareVersion("00B052000004", "fw-4");
    // Seven digits, far wider than the usual rates, to test a number that does not fit its column.
    h.SetMaxTx("00B052000004", 1000000);
}

TEST(DiagReport, WholeReportMatchesTheGoldenFile)
{
    TempAppFolder tmp;
    DeviceHistory history;
    fillHistory(history);
    const DiagFacts facts = DiagFacts::from(localState(), threeNics(), fixedHost(), kNow);
    ASSERT_TRUE(WriteDiagReport(tmp.path("report.txt"), facts, history));
    EXPECT_EQ(tmp.read("report.txt"), golden("report_full.txt"));
    // Qt lists the owner's rights a second time as those of the current user, so the four flags
    // mean read and write for the owner and nothing for group or others. A newly made report must
    // not be readable by other accounts.
    EXPECT_EQ(QFile::permissions(tmp.path("report.txt")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST(DiagReport, NoAdapterNoInterfacesAndEmptyHistory)
{
    TempAppFolder tmp;
    DeviceHistory history;
    AppState state; // nothing found yet: empty MAC
    const DiagFacts facts = DiagFacts::from(state, {}, fixedHost(), kNow);
    // An existing longer file is replaced, not overwritten in place.
    tmp.write("report.txt", QByteArray(20000, 'x'));
    ASSERT_TRUE(WriteDiagReport(tmp.path("report.txt"), facts, history));
    EXPECT_EQ(tmp.read("report.txt"), golden("report_bare.txt"));
}

// The first discovery's worker writes the adapter table until the page may read it (ready).
TEST(DiagReport, LocalDeviceCountsOnlyOnceDiscoveryIsDoneAndWithAUsableMac)
{
    struct Case
    {
        const char* what;
        std::int32_t ready;
        QByteArray mac;
        bool found;
    };
    // Both conditions have to hold. The second row has a good MAC address but no finished
    // discovery, the third a finished discovery but no usable address.
    const Case cases[] = {
        {"discovery done", 1, "00B052123456", true},
        {"first discovery still running", 0, "00B052123456", false},
        {"adapter declared gone", 1, "zzz", false},
        {"nothing found", 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with a full set of adapter texts, so a blank in the facts comes from the rule and
        // not from missing input.
        AppState state = localState();
        state.ready = c.ready;
        state.current().mac = c.mac;
        const DiagFacts facts = DiagFacts::from(state, {}, fixedHost(), kNow);
        EXPECT_EQ(facts.localFound, c.found);
        EXPECT_EQ(facts.localMac, c.found ? c.mac : QByteArray());
        // The model is valid in each case, yet it must be held back together with the address when
        // no local device counts.
        EXPECT_EQ(facts.localModel, c.found ? QByteArray("ZEPH60") : QByteArray());
        EXPECT_EQ(systemInformationLines(facts).value(0),
                  c.found ? QStringLiteral("Local Device:") : QStringLiteral("NIC information:"));
        // The report writes the heading with a small d, unlike the list on the page, so the two
        // checks need different texts.
        EXPECT_EQ(diagReportText(facts, DeviceHistory()).contains("Local device:"), c.found);
    }
}

TEST(DiagReport, UnwritablePathWritesNothing)
{
    TempAppFolder tmp;
    DeviceHistory history;
    const DiagFacts facts = DiagFacts::from(localState(), {}, fixedHost(), kNow);
    EXPECT_FALSE(WriteDiagReport(tmp.path("no/such/dir/report.txt"), facts, history));
    // Not even the first missing folder may be created on the way to a failed write.
    EXPECT_FALSE(tmp.exists("no"));
    // Opens, but every write fails (no space left): the failure is not lost in the buffer.
    EXPECT_FALSE(WriteDiagReport(QStringLiteral("/dev/full"), facts, history));
}

TEST(DiagReport, AnOverwrittenFileKeepsItsMode)
{
    TempAppFolder tmp;
    DeviceHistory history;
    // Read and write for the owner, read for group and others. The two User flags repeat the
    // owner's rights, since Qt reports them so and the comparison at the end is exact.
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    tmp.write("shared.txt", "old");
    ASSERT_TRUE(QFile::setPermissions(tmp.path("shared.txt"), mode));
    ASSERT_TRUE(WriteDiagReport(tmp.path("shared.txt"), DiagFacts::from(localState(), {}, fixedHost(), kNow),
                                history));
    EXPECT_TRUE(tmp.read("shared.txt").startsWith("Diagnostics Report:"));
    // The private mode of a new report applies only to files that are created; one that already
    // exists keeps the rights its owner gave it.
    EXPECT_EQ(QFile::permissions(tmp.path("shared.txt")), mode);
}

TEST(DiagReport, DateTextIsTheCLibraryForm)
{
    struct Case
    {
        QDateTime when;
        const char* text;
    };
    // The second case has a one-digit day, which is padded with a blank to two places: Mar, two
    // blanks, 3. The line break at the end is part of the text.
    const Case cases[] = {
        {kNow, "Thu Sep 13 14:05:09 2007\n"},
        {QDateTime(QDate(2024, 3, 3), QTime(0, 0, 0)), "Sun Mar  3 00:00:00 2024\n"},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), "Fri Dec 31 23:59:59 1999\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(asctimeText(c.when), QByteArray(c.text));
}

TEST(DiagReport, SystemInformationLines)
{
    const DiagFacts facts = DiagFacts::from(localState(), threeNics(), fixedHost(), kNow);
    const QString sep(72, QLatin1Char('-'));
    // Each block ends with a line of 72 dashes. The entry for lo is followed directly by the next
    // number, as it has no description to show.
    const QStringList expected{
        "Local Device:",
        "00B052123456",
        "tallow_qz20r_9010_v2 s2_2_5_cvs",
        "HomeMeshNet",
        "ZEPH60",
        sep,
        "NIC information:",
        "1. eth0",
        " (Intel Ethernet)",
        "2. lo",
        "3. any",
        " (Pseudo-device that captures on all interfaces)",
        sep,
        "Computer network name: supportpc",
        "User name: alice",
        "Microprocessor: 8664",
        "OS Platform: Debian GNU/Linux 12 (bookworm)   V6.1, Build 0",
        "Quelvan ZEPH60 Configuration Utility Version: 1.0.1.9",
        sep,
        "Upgrade File name: zeph60_fw.bin",
        sep,
    };
    EXPECT_EQ(systemInformationLines(facts), expected);

    // A default state yields no local block, not even its heading, so the list opens with the
    // interfaces.
    const QStringList bare = systemInformationLines(DiagFacts::from(AppState{}, {}, fixedHost(), kNow));
    ASSERT_GE(bare.size(), 3);
    EXPECT_EQ(bare[0], QStringLiteral("NIC information:"));
    EXPECT_EQ(bare[1], QStringLiteral("No interfaces found! Make sure WinPcap is installed."));
    EXPECT_EQ(bare[2], sep);
}

TEST(DiagReport, RateAndLocationRules)
{
    DeviceHistory h;
    h.FindOrAddDevice("00B052000001");
    h.FindOrAddDevice("00B052000002");
    h.FindOrAddDevice("00B052000003");
    // No network is known until a record is marked Local, which is different from a local record
    // whose network ID is empty.
    EXPECT_FALSE(localNetworkId(h).has_value());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(historyLocationCell(h.record(i), localNetworkId(h)), "/") << "no local record";

    // Two records are marked Local, on networks Old and Net, to settle which of them decides.
    h.SetLocation("00B052000001", "Local");
    h.SetNetworkId("00B052000001", "Old");
    h.SetLocation("00B052000002", "Local");
    h.SetNetworkId("00B052000002", "Net");
    h.SetLocation("00B052000003", "Remote");
    h.SetNetworkId("00B052000003", "Net");
    EXPECT_EQ(localNetworkId(h), QByteArray("Net")) << "the last local record wins";
    // Marked Local itself, but its network Old is not the one that won, so it gets a slash like
    // any foreign device.
    EXPECT_EQ(historyLocationCell(h.record(0), localNetworkId(h)), "/");
    EXPECT_EQ(historyLocationCell(h.record(1), localNetworkId(h)), "Local");
    EXPECT_EQ(historyLocationCell(h.record(2), localNetworkId(h)), "Remote");

    // 0 stands for a rate that is not known and is shown as 200. Only 0 is replaced: -3 goes
    // through as it is.
    EXPECT_EQ(historyRateText(0, h.record(2)), "200");
    EXPECT_EQ(historyRateText(-3, h.record(2)), "-3");
    EXPECT_EQ(historyRateText(87, h.record(2)), "87");
    EXPECT_EQ(historyRateText(87, h.record(1)), "200") << "the local adapter always shows 200";
}

TEST(DiagReport, DeviceFilesImportFirmwareVersions)
{
    TempAppFolder tmp;
    RecordingPrompter prompter;
    DeviceHistory h;
    h.FindOrAddDevice("00B052000001");
    h.FindOrAddDevice("00B052000002");
    // The file number does not pick the device: file 0 names the second record, and its version
    // must land there. The OK line has no key and is passed over.
    tmp.write("device#0.tmp", "OK\nMAC_ADDR=00B052000002\nVER=fw-from-file\n");
    tmp.write("device#1.tmp", "VER=no-mac\n");                                // no MAC: matches nothing
    tmp.write("device#2.tmp", "MAC_ADDR=00B052000001\nVER=one-past-count\n"); // i == DeviceCount is read
    tmp.write("device#3.tmp", "MAC_ADDR=00B052000002\nVER=too-far\n");
    // With two devices, files 0, 1 and 2 are read and file 3 is not. Reading it would replace
    // fw-from-file with too-far, as it names the same device and comes later.
    ReadDeviceFiles(tmp.folder(), h, prompter);
    EXPECT_EQ(h.firmwareVersion(0), QStringLiteral("one-past-count"));
    EXPECT_EQ(h.firmwareVersion(1), QStringLiteral("fw-from-file"));
    EXPECT_EQ(prompter.count(), 0u);

    // A file without VER clears the version.
    tmp.write("device#0.tmp", "MAC_ADDR=00B052000002\n");
    // The files are read again from the start; file 0 still names the second device, so the
    // version it gained above is the one at stake.
    ReadDeviceFiles(tmp.folder(), h, prompter);
    EXPECT_EQ(h.firmwareVersion(1), QString());
}

TEST(HostFacts, RunningSystem)
{
    // The minor version is written as a plain number, so 5 and 10 give V5.10.
    EXPECT_EQ(formatOsPlatformLine(QStringLiteral("Name"), 5, 10, 123),
              QStringLiteral("OS Platform: Name   V5.10, Build 123"));
    // The running system as the kernel and the release file tell it, not as the code asks.
    utsname uts{};
    ASSERT_EQ(::uname(&uts), 0);
    // Parts that sscanf cannot find keep their 0. A release such as 6.1.0-13-amd64 gives 6, 1 and
    // 0, and the rest is ignored.
    int major = 0, minor = 0, patch = 0;
    std::sscanf(uts.release, "%d.%d.%d", &major, &minor, &patch);
    const QString line = OsPlatformLine();
    EXPECT_TRUE(line.endsWith(QStringLiteral("   V%1.%2, Build %3").arg(major).arg(minor).arg(patch)))
        << line.toStdString() << " / " << uts.release;
    QFile release(QStringLiteral("/etc/os-release"));
    // A system without this file skips the check of the name; the version numbers have been
    // checked already.
    if (release.open(QIODevice::ReadOnly)) {
        for (const QByteArray& l : release.readAll().split('\n')) {
            if (!l.startsWith("PRETTY_NAME="))
                continue;
            // 12 is the length of PRETTY_NAME= with its equals sign, so what remains is the value.
            QByteArray name = l.mid(12);
            // The quotes around the value are optional in this file and are no part of the name.
            if (name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            EXPECT_TRUE(line.startsWith(QStringLiteral("OS Platform: ") + QString::fromUtf8(name) + "   V"))
                << line.toStdString();
        }
    }

    // The codes are numbers derived from the architecture name; a name without a code gives 0
    // rather than an error.
    EXPECT_EQ(processorTypeCode(QStringLiteral("x86_64")), 8664);
    EXPECT_EQ(processorTypeCode(QStringLiteral("i386")), 586);
    EXPECT_EQ(processorTypeCode(QStringLiteral("riscv64")), 0);

    // The version is global to the process. The test changes it twice and puts the old one back at
    // the end.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString::fromLatin1(ProductSettings::kVersionText));
    const HostFacts host = HostFacts::current();
    EXPECT_EQ(host.computerName, QSysInfo::machineHostName());
    EXPECT_FALSE(host.userName.isEmpty());
    // Built from the four numeric constants while the version was set from the text constant, so
    // the check also fails if the two ever disagree.
    EXPECT_EQ(host.versionText, QStringLiteral("%1.%2.%3.%4")
                                    .arg(ProductSettings::kVersionMajor)
                                    .arg(ProductSettings::kVersionMinor)
                                    .arg(ProductSettings::kVersionPatch)
                                    .arg(ProductSettings::kVersionTweak));
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(HostFacts::current().versionText, QStringLiteral("not present"));
    QCoreApplication::setApplicationVersion(saved);
}

} // namespace
