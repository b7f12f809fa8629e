#pragma once
// The quality class of a link, from its two rate texts: what the device list shows, what the map
// colours a line by and what the link history draws as bands behind its lines.

#include <QByteArrayView>
#include <QString>

namespace LinkQuality {

enum class Class
{
    Data = 0,
    DvdVideo = 1,
    HdVideo = 2, // ordered from worst to best
};

// Both rates above this: HD Video; either below kDataBelow: Data; otherwise DVD Video.
inline constexpr int kHdVideoAbove = 80;
inline constexpr int kDataBelow = 50;

Class classOf(int tx, int rx);
// From the tools' rate texts, each read by its leading number (none reads as 0).
Class classOf(QByteArrayView txText, QByteArrayView rxText);
// "HD Video", "DVD Video" or "Data".
QString name(Class c);
// "#2e7d32" and the like: green, amber, red; the map's lines and the hour view's cells.
const char* colour(Class c);
// The class of a name; Data for any other text.
Class fromName(const QString& name);

inline QString qualityClass(QByteArrayView txText, QByteArrayView rxText)
{
    return name(classOf(txText, rxText));
}

} // namespace LinkQuality
