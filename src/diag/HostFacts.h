#pragma once
// What the diagnostics show about this computer: its network interfaces, names, processor and
// operating system, gathered from Qt and POSIX.

#include <QString>

#include <vector>

// One host network interface as the packet-capture library lists it.
struct NicInfo
{
    QString name;
    QString description; // empty when the library has none
};

struct HostFacts
{
    QString computerName;
    QString userName;
    int processorType = 0;
    QString osPlatformLine;
    QString versionText; // the program's own version

    // The facts of the running system.
    static HostFacts current();
};

// "OS Platform: <name>   V<major>.<minor>, Build <build>" for the running system: the distribution's
// name and the kernel's release numbers.
QString OsPlatformLine();
QString formatOsPlatformLine(const QString& name, int major, int minor, int build);

// The processor type code a support person knows (586, 8664, ...) for a Qt CPU architecture name;
// 0 for an architecture without one.
int processorTypeCode(const QString& cpuArchitecture);
