#pragma once
// Every neighbour entry one discovery pass read: the local device's connection table and the table
// of each device that answered its GET, as reported. An extra output of the pass beside the device
// list, which it never changes.

#include "bridge/OutputReaders.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

struct LinkEntry
{
    QByteArray reporter;  // the device whose table held the entry
    QByteArray neighbour; // the device it hears
    QByteArray networkId;
    QByteArray bridgeState;
    QByteArray txText; // towards the neighbour, as the tool wrote it
    QByteArray rxText;
    int tx = 0; // the leading integers of the texts, 0 when they have none
    int rx = 0;

    friend bool operator==(const LinkEntry&, const LinkEntry&) = default;
};

class LinkTable
{
public:
    LinkTable() = default;
    explicit LinkTable(QByteArrayView localMac) : m_localMac(localMac.toByteArray()) {}

    static bool isForeignNetwork(QByteArrayView networkId) { return networkId.startsWith("Network #"); }

    void add(QByteArrayView reporter, const OutputReaders::ConnectionEntry& e);
    // A visitor that records each entry under reporter before handing it on.
    OutputReaders::ConnectionVisitor recorder(const QByteArray& reporter,
                                              OutputReaders::ConnectionVisitor next);

    const QByteArray& localMac() const { return m_localMac; }
    // Entries of this network, in the order read (the local table first).
    const std::vector<LinkEntry>& entries() const { return m_entries; }
    // Neighbours of other networks ("Network #n"): never devices of the list.
    const std::vector<LinkEntry>& foreignEntries() const { return m_foreign; }
    bool isEmpty() const { return m_entries.empty() && m_foreign.empty(); }

private:
    QByteArray m_localMac;
    std::vector<LinkEntry> m_entries;
    std::vector<LinkEntry> m_foreign;
};
