/*
 * Sorts a link into one of three classes by two fixed limits and turns a class into its display
 * name and colour, and a name back into its class. Rate texts are reduced to numbers first and
 * then take the same test.
 */
#include "state/LinkQuality.h"

#include "bridge/LeadingNumber.h"

namespace LinkQuality {

// One weak direction is enough to lower the class: 200/45 is Data and 200/60 is DVD Video. Both
// limits are exclusive, so 80/80 and 50/50 are DVD Video too.
Class classOf(int tx, int rx)
{
    if (tx > kHdVideoAbove && rx > kHdVideoAbove)
        return Class::HdVideo;
    if (tx < kDataBelow || rx < kDataBelow)
        return Class::Data;
    return Class::DvdVideo;
}

Class classOf(QByteArrayView txText, QByteArrayView rxText)
{
    return classOf(readRate(txText).value_or(0), readRate(rxText).value_or(0));
}

QString name(Class c)
{
    switch (c) {
    case Class::HdVideo:
        return QStringLiteral("HD Video");
    case Class::DvdVideo:
        return QStringLiteral("DVD Video");
    case Class::Data:
        break;
    }
    return QStringLiteral("Data");
}

const char* colour(Class c)
{
    switch (c) {
    case Class::HdVideo:
        return "#2e7d32";
    case Class::DvdVideo:
        return "#e69500";
    case Class::Data:
        break;
    }
    return "#c62828";
}

Class fromName(const QString& text)
{
    if (text == QLatin1String("HD Video"))
        return Class::HdVideo;
    if (text == QLatin1String("DVD Video"))
        return Class::DvdVideo;
    return Class::Data;
}

} // namespace LinkQuality
