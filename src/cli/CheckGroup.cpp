// check: one discovery pass, judged by the link watch, as a monitoring plugin: one status line
// with performance data and the exit codes 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.

#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "discovery/Discovery.h"
#include "discovery/DiscoveryController.h"
#include "discovery/HeadlessScan.h"
#include "watch/LinkCheck.h"

#include <QCommandLineParser>

namespace {

// The same option objects are listed in check.options and passed to the parser lookups.
// QCommandLineParser treats an option it was not given as unset, so one dropped from that list
// would be ignored here.
const QCommandLineOption kWarning(QStringLiteral("warning"),
                                  QStringLiteral("WARNING when a link's weaker rate is below <mbps>."),
                                  QStringLiteral("mbps"));
const QCommandLineOption kCritical(QStringLiteral("critical"),
                                   QStringLiteral("CRITICAL when a link's weaker rate is below <mbps>."),
                                   QStringLiteral("mbps"));

// Three outcomes: an absent option gives no value with *ok true, "80" gives 80 with *ok true, and
// "abc" or "250" sets *ok false. In the last case the returned number means nothing, so callers
// must look at *ok before using it.
std::optional<int> rateOption(const Invocation& inv, const QCommandLineOption& o, bool* ok)
{
    *ok = true;
    if (!inv.parser.isSet(o))
        return std::nullopt;
    // toInt accepts whole numbers only, so "80.5" or an empty value fails here, before the range
    // test.
    const int v = inv.parser.value(o).toInt(ok);
    *ok = *ok && v >= 0 && v <= 200;
    return v;
}

// Each path of runCheck ends here, so a run prints exactly one status line and its exit code comes
// from the same result as the text.
int finish(const LinkCheck::Result& r)
{
    Cli::printOut((r.line + QLatin1Char('\n')).toUtf8());
    return r.code;
}

int runCheck(const Invocation& inv)
{
    // A bad threshold is UNKNOWN too: a monitoring agent reads no other codes. (An option zeph60ctl
    // does not know at all is refused before the command runs, with 2.)
    if (!inv.args.isEmpty())
        return finish(LinkCheck::unknown(CliArgs::argumentCountText(QStringLiteral("check"), 0)));
    // Each option has its own flag because rateOption overwrites *ok; with a shared flag, a good
    // --critical would hide a bad --warning.
    bool okWarning = false;
    bool okCritical = false;
    LinkCheck::Thresholds t;
    t.warning = rateOption(inv, kWarning, &okWarning);
    t.critical = rateOption(inv, kCritical, &okCritical);
    if (!okWarning || !okCritical)
        return finish(
            LinkCheck::unknown(QStringLiteral("--warning and --critical take a rate from 0 to 200 Mbps")));

    // The session is opened only after the arguments are known to be good, so a bad threshold
    // neither takes the lock nor starts a pass.
    Session s(inv.global);
    if (s.open() != Cli::Done)
        return finish(LinkCheck::unknown(QStringLiteral("another copy of the utility holds the lock")));
    LinkCheck::Result r;
    // The watch's status is judged only after a completed pass. A missing adapter or a silent
    // local device is reported as an unreadable adapter, while missing tools mean nothing was
    // measured and give UNKNOWN.
    switch (s.headlessScan().run(s.rows(), inv.global.adapter)) {
    case HeadlessScan::Result::Ok:
        r = LinkCheck::judge(s.watch().status(), t);
        break;
    case HeadlessScan::Result::NoAdapter:
        r = LinkCheck::adapterUnreadable(QString::fromLatin1(Discovery::kNoAdapterText));
        break;
    case HeadlessScan::Result::LocalSilent:
        r = LinkCheck::adapterUnreadable(QString::fromLatin1(HeadlessScan::kLocalSilentText));
        break;
    case HeadlessScan::Result::ToolMissing:
        r = LinkCheck::unknown(QString::fromLatin1(DiscoveryController::kToolsMissingText));
        break;
    }
    // The result is complete by now, so the session can be closed before the line is printed.
    s.close();
    return finish(r);
}

} // namespace

QList<Command> checkCommands()
{
    Command check;
    check.name = QStringLiteral("check");
    check.synopsis = QStringLiteral("[--warning MBPS] [--critical MBPS]");
    check.summary = QStringLiteral("One judged pass as a monitoring plugin (Nagios, Icinga, Zabbix)");
    check.details = QStringLiteral(
        "Runs one discovery pass, lets the link watch judge it (its events are stored as the window's\n"
        "are) and prints one status line with performance data: the weaker rate of each link.\n"
        "CRITICAL: a device gone (no answer in 2 passes in a row) or the adapter unreadable;\n"
        "WARNING: a link fading against its own baseline or in the Data class. With thresholds, a\n"
        "link's weaker rate below --critical or --warning counts too.\n"
        "  --warning MBPS   WARNING below this rate\n"
        "  --critical MBPS  CRITICAL below this rate\n"
        "Exit codes of check (the monitoring-plugins convention, in place of the list below):\n"
        "  0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (the pass could not run: tools missing, the lock\n"
        "  held by another copy, a bad threshold).\n");
    check.options = {kWarning, kCritical};
    // The command opens its own session so that a failed open also becomes an UNKNOWN line. It
    // sets no check function for the same reason: argument errors have to leave through runCheck
    // with code 3.
    check.runAlone = runCheck;
    // Missing tools are its own UNKNOWN, not zeph60ctl's exit 4.
    check.runsTools = false;
    return {check};
}
