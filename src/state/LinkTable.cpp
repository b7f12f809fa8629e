/*
 * Turns each reported connection entry into a row that holds both the rate texts and their
 * numbers, and files it under this network or the foreign ones.
 */
#include "state/LinkTable.h"

#include "bridge/LeadingNumber.h"

void LinkTable::add(QByteArrayView reporter, const OutputReaders::ConnectionEntry& e)
{
    LinkEntry entry{
        reporter.toByteArray(),    e.mac, e.networkId, e.bridgeState, e.tx, e.rx, readRate(e.tx).value_or(0),
        readRate(e.rx).value_or(0)};
    (isForeignNetwork(e.networkId) ? m_foreign : m_entries).push_back(std::move(entry));
}

OutputReaders::ConnectionVisitor LinkTable::recorder(const QByteArray& reporter,
                                                     OutputReaders::ConnectionVisitor next)
{
    // The visitor keeps a pointer to this table, which must outlive it.
    return [this, reporter, next = std::move(next)](const OutputReaders::ConnectionEntry& e) {
        add(reporter, e);
        next(e);
    };
}
