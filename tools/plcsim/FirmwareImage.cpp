#include "FirmwareImage.h"

namespace plcsim {

QString declaredVersion(const QByteArray& image)
{
    static const QByteArray magic("ZEPH60-IMAGE\n");
    static const QByteArray versionKey("VERSION=");
    if (!image.startsWith(magic))
        return {};
    const qsizetype start = magic.size();
    const qsizetype end = image.indexOf('\n', start);
    if (end < 0)
        return {};
    QByteArray line = image.mid(start, end - start);
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.startsWith(versionKey))
        return {};
    const QByteArray version = line.mid(versionKey.size());
    // A version field holds 66 characters; anything else is not a version.
    if (version.isEmpty() || version.size() > 66)
        return {};
    for (char c : version)
        if (static_cast<unsigned char>(c) < 0x20)
            return {};
    return QString::fromLatin1(version);
}

} // namespace plcsim
