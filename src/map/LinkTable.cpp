/*
 * Files each reported connection under its own or a foreign network, directly or while records are
 * being merged.
 */
#include "map/LinkTable.h"

#include "main/LeadingNumber.h"

void LinkTable::add(QByteArrayView reporter, const OutputReaders::ConnectionEntry& e)
{
    LinkEntry entry{
        reporter.toByteArray(), e.mac, e.networkId, e.bridgeState, e.tx, e.rx, leadingInteger(e.tx),
        leadingInteger(e.rx)};
    (isForeignNetwork(e.networkId) ? m_foreign : m_entries).push_back(std::move(entry));
}

OutputReaders::MergeOperation LinkTable::recorder(const QByteArray& reporter,
                                                  OutputReaders::MergeOperation merge)
{
    // The callback copies reporter but holds this table by pointer, so the table must outlive it.
    return [this, reporter, merge = std::move(merge)](const OutputReaders::ConnectionEntry& e,
                                                      DeviceRecord* record) {
        // Added first, so the entry stays whatever merge returns.
        add(reporter, e);
        return merge(e, record);
    };
}
