#pragma once
// One judged pass as a monitoring check: a status, and one line in the monitoring-plugins form
// ("ZEPH60 WARNING - what | performance data") that Nagios, Icinga and Zabbix agents read.

#include "watch/LinkWatch.h"

#include <QString>

#include <optional>

namespace LinkCheck {

enum Code
{
    Ok = 0,
    Warning = 1,
    Critical = 2,
    Unknown = 3
};

struct Thresholds
{
    std::optional<int> warning; // a link's weaker rate below this, in Mbps
    std::optional<int> critical;
};

struct Result
{
    Code code = Unknown;
    QString line; // without its line end
};

// A pass whose links were read: gone devices and a rate below --critical are critical; a fading
// link, a link in the Data class and a rate below --warning are warnings.
Result judge(const WatchStatus& status, const Thresholds& thresholds);
// The adapter could not be read: nothing is known of the links.
Result adapterUnreadable(const QString& why);
// The check itself could not run.
Result unknown(const QString& why);

QString codeName(Code code);
// Text from the network or the history made safe for one status line: no line ends or other
// control characters, and no '|', which starts the performance data.
QString statusText(const QString& text);

} // namespace LinkCheck
