#include "Request.h"

#include <QRegularExpression>

namespace plcsim {

std::optional<Request> parseRequest(const QByteArray& text, QString* error)
{
    auto fail = [&](const QString& why) {
        *error = QStringLiteral("malformed request: ") + why;
        return std::nullopt;
    };
    if (text.size() > 64 * 1024)
        return fail(QStringLiteral("the file is larger than 64 KiB"));
    if (text.contains('\0'))
        return fail(QStringLiteral("the file holds a NUL byte"));

    QStringList lines = QString::fromLatin1(text).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return fail(QStringLiteral("the file is empty"));

    static const QRegularExpression header(QStringLiteral("^(GET|POST) (\\S*)$"));
    const auto m = header.match(lines.at(0));
    if (!m.hasMatch())
        return fail(QStringLiteral("the first line is not \"GET MAC\" or \"POST MAC\""));
    Request request;
    request.method = m.captured(1) == QLatin1String("GET") ? Request::Method::Get : Request::Method::Post;
    request.mac = m.captured(2).toUpper();
    if (!Network::isMac(request.mac))
        return fail(QStringLiteral("the MAC \"%1\" is not 12 hexadecimal digits").arg(m.captured(2)));

    if (lines.size() < 2 || !lines.at(1).startsWith(QLatin1String(".PASSWORD=")))
        return fail(QStringLiteral("the second line is not \".PASSWORD=...\""));
    request.password = lines.at(1).mid(10);

    static const QRegularExpression keyName(QStringLiteral("^[A-Z0-9_]+$"));
    for (int i = 2; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.isEmpty())
            continue;
        if (request.method == Request::Method::Get) {
            if (!keyName.match(line).hasMatch())
                return fail(QStringLiteral("line %1 is not a key name: %2").arg(i + 1).arg(line));
            request.keys << line;
        } else {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                return fail(QStringLiteral("line %1 has no \"=\": %2").arg(i + 1).arg(line));
            const QString key = line.left(eq);
            if (!keyName.match(key).hasMatch())
                return fail(QStringLiteral("line %1 is not KEY=value: %2").arg(i + 1).arg(line));
            request.lines << qMakePair(key, line.mid(eq + 1));
        }
    }
    return request;
}

} // namespace plcsim
