/*
 * Holds the device list and the choice of current adapter. Lookups return the first record with a
 * given MAC, and addDevice puts records at the front without looking for a duplicate, so the
 * newest one is found.
 */
#include "main/AppState.h"

bool AppState::setCurrentAdapter(int index)
{
    // A refused index leaves the current adapter unchanged.
    if (index < 0 || index >= kAdapterCount)
        return false;
    currentAdapter = index;
    return true;
}

DeviceRecord* AppState::findDevice(QByteArrayView mac)
{
    for (DeviceRecord& d : devices)
        if (d.mac.view() == mac)
            return &d;
    return nullptr;
}

const DeviceRecord* AppState::findDevice(QByteArrayView mac) const
{
    return const_cast<AppState*>(this)->findDevice(mac);
}

DeviceRecord& AppState::addDevice(const DeviceRecord& record)
{
    devices.push_front(record);
    return devices.front();
}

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
}
