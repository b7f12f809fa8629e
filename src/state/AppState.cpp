/*
 * Keeps the current adapter index in range and finds device records by MAC through a hash that
 * points into the device list. The pointers hold because std::list does not move its elements, so
 * additions and clearing should go through addDevice and freeDevices, which keep hash and count in
 * step.
 */
#include "state/AppState.h"

bool AppState::setCurrentAdapter(int index)
{
    if (index < 0 || index >= kAdapterCount)
        return false;
    currentAdapter = index;
    return true;
}

DeviceRecord* AppState::findDevice(QByteArrayView mac)
{
    // A copied state brings along pointers to the other object's records; the owner test makes it
    // rebuild them.
    if (m_indexOwner != this || m_indexedCount != devices.size()) {
        m_byMac.clear();
        // Back to front, so the first record of a MAC is the one found.
        for (auto d = devices.rbegin(); d != devices.rend(); ++d)
            m_byMac.insert(d->mac.bytes(), &*d);
        m_indexOwner = this;
        m_indexedCount = devices.size();
    }
    const auto it = m_byMac.constFind(mac.toByteArray());
    return it == m_byMac.cend() ? nullptr : *it;
}

const DeviceRecord* AppState::findDevice(QByteArrayView mac) const
{
    return const_cast<AppState*>(this)->findDevice(mac);
}

DeviceRecord& AppState::addDevice(const DeviceRecord& record)
{
    devices.push_front(record);
    DeviceRecord& added = devices.front();
    // Replaces an older entry for the same MAC, matching the front-most record that a rebuild
    // would choose.
    if (m_indexOwner == this && m_indexedCount + 1 == devices.size()) {
        m_byMac.insert(added.mac.bytes(), &added);
        m_indexedCount = devices.size();
    }
    return added;
}

// The selected flag is kept.
void AppState::clearPassFlags()
{
    for (DeviceRecord& d : devices) {
        d.seen = 0;
        d.direct = 0;
    }
}

void AppState::setDeviceFirmwareVersion(QByteArrayView mac, QByteArrayView version)
{
    if (DeviceRecord* d = findDevice(mac))
        d->firmwareVersion = version;
}

void AppState::freeDevices()
{
    devices.clear();
    m_byMac.clear();
    m_indexedCount = 0;
}
