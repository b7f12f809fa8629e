#pragma once
// A pass's nodes and links as text for scripts: a JSON document, and Graphviz DOT drawn with the
// map window's colours and labels (`dot -Tsvg` renders it).

#include <QByteArray>

class DeviceHistory;
class LinkTable;
class NetworkMap;

namespace TopologyText {

QByteArray json(const NetworkMap& map);
QByteArray dot(const NetworkMap& map);

// The same from a pass's link table, names from the history.
QByteArray json(const LinkTable& table, const DeviceHistory& history);
QByteArray dot(const LinkTable& table, const DeviceHistory& history);

// A DOT double-quoted string: quotes and backslashes escaped, line breaks as \n, other control
// characters as blanks, so a device name can never end the string or add a statement.
QByteArray dotQuoted(const QString& text);

} // namespace TopologyText
