/*
 * Turns libpcap's linked list of interfaces into a vector of Qt strings, in the same order.
 */
#include "diag/PcapInterfaces.h"

#include <pcap/pcap.h>

std::vector<NicInfo> listPcapInterfaces()
{
    std::vector<NicInfo> out;
    pcap_if_t* all = nullptr;
    char error[PCAP_ERRBUF_SIZE] = {};
    // A failed query leaves no list to free, so returning here leaks nothing.
    if (pcap_findalldevs(&all, error) != 0)
        return out;
    for (const pcap_if_t* p = all; p; p = p->next) {
        NicInfo nic;
        nic.name = QString::fromLocal8Bit(p->name);
        if (p->description)
            nic.description = QString::fromLocal8Bit(p->description);
        out.push_back(nic);
    }
    pcap_freealldevs(all);
    return out;
}
