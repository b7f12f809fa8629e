/*
 * Checks the starting values of the shared state, the switch between adapters, the device list
 * operations and the way text fields cut or empty what is assigned to them. Each test builds its
 * own objects, so they can run in any order.
 */
#include "state/AppState.h"

#include <gtest/gtest.h>

namespace {

DeviceRecord device(const char* mac)
{
    DeviceRecord d;
    d.mac = mac;
    return d;
}

TEST(AppState, StartsWithAnEmptyLocalDevice)
{
    AppState s;
    EXPECT_TRUE(s.current().mac.isEmpty());
    EXPECT_EQ(s.current().networkId, " ");
    EXPECT_EQ(s.adapterPollIdle, 1);
    EXPECT_EQ(s.referenceImageValid, 1);
    EXPECT_EQ(s.ready, 0);
    EXPECT_TRUE(s.devices.empty());
}

TEST(AppState, EveryDigitNamesAnAdapterAndOtherAdaptersKeepTheirData)
{
    AppState s;
    s.current().mac = "00A0C9000000";
    for (int i : {3, 9}) {
        ASSERT_TRUE(s.setCurrentAdapter(i));
        EXPECT_EQ(&s.current(), &s.adapters[size_t(i)]);
    }
    // Refused indexes leave the selection where it was, at 9. The MAC written before the first
    // switch is still in slot 0, which is therefore the starting adapter.
    EXPECT_FALSE(s.setCurrentAdapter(10));
    EXPECT_FALSE(s.setCurrentAdapter(-1));
    EXPECT_EQ(s.currentAdapter, 9);
    EXPECT_EQ(s.adapters[0].mac, "00A0C9000000");
}

TEST(AppState, DeviceListOperations)
{
    AppState s;
    DeviceRecord& a = s.addDevice(device("00A0C9000001"));
    s.addDevice(device("00A0C9000002"));
    EXPECT_EQ(s.devices.front().mac, "00A0C9000002"); // newest first
    EXPECT_EQ(s.findDevice("00A0C9000001"), &a);
    EXPECT_EQ(s.findDevice("00a0c9000001"), nullptr); // exact comparison
    // All three flags are set so that the clearing shows its limits: seen and direct go back to 0,
    // while the user-facing selected stays.
    a.seen = a.direct = a.selected = 1;
    s.clearPassFlags();
    EXPECT_EQ(a.seen, 0);
    EXPECT_EQ(a.direct, 0);
    EXPECT_EQ(a.selected, 1);
    s.setDeviceFirmwareVersion("00A0C9000001", "v2");
    // An unknown MAC is passed over, so the known device keeps "v2".
    s.setDeviceFirmwareVersion("00A0C9FFFFFF", "ignored");
    EXPECT_EQ(a.firmwareVersion, "v2");
    s.freeDevices();
    EXPECT_TRUE(s.devices.empty());
}

TEST(AppState, TextFieldsAreCutToTheirWidth)
{
    DeviceRecord d;
    d.networkId = QByteArray(40, 'n');
    // 18 characters go in and 15 stay; the MAC below is cut from 17 to 12.
    d.txText = "123456789012345678";
    d.mac = "00A0C9000001EXTRA";
    EXPECT_EQ(d.networkId.size(), 31);
    EXPECT_EQ(d.txText, "123456789012345");
    EXPECT_EQ(d.mac, "00A0C9000001");
    NicEntry n;
    n.firmwareVersion = QByteArray(80, 'v');
    EXPECT_EQ(n.firmwareVersion.size(), 66);
}

// A key missing from a dump reads as a view with no data at all (the sanitizer build reports any
// use of its null pointer); a NUL inside a value ends it.
TEST(AppState, TextFieldsTakeEmptyValuesWithoutData)
{
    NicEntry n;
    n.networkId = "Old";
    n.networkId = QByteArrayView();
    EXPECT_TRUE(n.networkId.isEmpty());
    n.networkId = "Old";
    n.networkId = QByteArray();
    EXPECT_TRUE(n.networkId.isEmpty());
    // The explicit length of 5 carries the NUL and "cd" into the assignment, so it is the field
    // that ends the value at "ab".
    n.networkId = QByteArrayView("ab\0cd", 5);
    EXPECT_EQ(n.networkId, "ab");
}

} // namespace
