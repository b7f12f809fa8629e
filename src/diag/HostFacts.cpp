/*
 * Collects the facts about the host in one call, from Qt and a few helpers, and keeps nothing
 * between calls. The platform line joins the product name with numbers cut from the start of the
 * kernel's release text.
 */
#include "diag/HostFacts.h"

#include "bridge/CurrentUser.h"
#include "controls/FileVersionText.h"

#include <QRegularExpression>
#include <QSysInfo>

HostFacts HostFacts::current()
{
    HostFacts facts;
    facts.computerName = QSysInfo::machineHostName();
    facts.userName = CurrentUser::name();
    facts.processorType = processorTypeCode(QSysInfo::currentCpuArchitecture());
    facts.osPlatformLine = OsPlatformLine();
    facts.versionText = FileVersionText();
    return facts;
}

QString formatOsPlatformLine(const QString& name, int major, int minor, int build)
{
    return QStringLiteral("OS Platform: %1   V%2.%3, Build %4").arg(name).arg(major).arg(minor).arg(build);
}

QString OsPlatformLine()
{
    // A kernel release reads like "6.1.0-18-amd64": major, minor and the patch level as the build.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"))
            .match(QSysInfo::kernelVersion());
    // A part that is absent is captured as an empty string, which toInt turns into 0: "6.1-rc2"
    // gives 6, 1 and build 0.
    const int major = m.captured(1).toInt();
    const int minor = m.captured(2).toInt();
    const int build = m.captured(3).toInt();
    QString name = QSysInfo::prettyProductName();
    if (name.isEmpty())
        name = QSysInfo::kernelType();
    return formatOsPlatformLine(name, major, minor, build);
}

int processorTypeCode(const QString& cpuArchitecture)
{
    struct Code
    {
        const char* arch;
        int code;
    };
    // Names must match whole; one not listed, such as "arm64", falls through to 0.
    static constexpr Code kCodes[] = {{"i386", 586}, {"x86_64", 8664}, {"ia64", 2200}};
    for (const Code& c : kCodes)
        if (cpuArchitecture == QLatin1String(c.arch))
            return c.code;
    return 0;
}
