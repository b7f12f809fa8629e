#pragma once
// The device keys that carry one QoS criterion in a POST request, and the reading of a
// device's criteria back from its parameter dump.

#include "state/QosCriterion.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class AppFolder;
class Prompter;
struct AppState;

using QosCriteria = std::array<QosCriterion, 2>;

// The key lines of criterion n (0 or 1), without the request's header lines.
QList<QByteArray> QosCriterionLines(const QosCriteria& criteria, int n);

// The QoS part of a factory-reset request: the UDP high-priority rule in criterion 0 and
// criterion 1 switched off (25 lines).
QList<QByteArray> QosFactoryDefaultLines();

// Writes one POST request carrying criterion n for mac. single: "resources/post.cfg" and the
// QoS request counter goes back to 0; otherwise "resources/post<counter>.cfg" and the counter
// moves on, even when the file cannot be written. Returns the file written, relative to the
// application folder; on failure "Create Post file failed" has been shown and nothing is returned.
std::optional<QString> WriteQosRequest(const AppFolder& folder, AppState& state, QByteArrayView mac,
                                       const QosCriteria& criteria, int n, bool single, Prompter& prompter);

// The first value of a quoted, comma-separated list: "'11..','00..'" gives "11..".
QByteArray FirstListValue(QByteArrayView value);

// Cursor over the quoted values of one list; start with cursor 0. Gives the next value and moves
// past it; false (cursor back to 0) when no quoted value remains.
bool NextQuotedValue(QByteArrayView value, qsizetype& cursor, QByteArray& out);

// Updates the stored criteria of adapter nicIndex from the local device's dump "ihcp_client.tmp".
void DecodeQosCriteria(const AppFolder& folder, AppState& state, int nicIndex, Prompter& prompter);

// The same from any dump file into criteria.
void DecodeQosCriteria(const QString& dumpFile, QosCriteria& criteria, Prompter& prompter);
