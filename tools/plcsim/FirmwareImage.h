#pragma once
// The declaration at the head of a firmware image: "ZEPH60-IMAGE\nVERSION=<version>\n", then the body.

#include <QByteArray>
#include <QString>

namespace plcsim {

constexpr qint64 kMaxImageBytes = 1024 * 1024;

// The version the image declares, or an empty string when it declares none.
QString declaredVersion(const QByteArray& image);

} // namespace plcsim
