// The device record: its device string, setName, setInfo and its stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "communication/DeviceInfo/DeviceClasses.h"
#include "communication/DeviceInfo/DeviceInfo.h"
#include "testkit/HexFixture.h"

namespace {

// A record that counts the times it is asked what it is.
class CountingInfo : public TesselInfo {
public:
    using TesselInfo::TesselInfo;
    // Each call counts itself and fills in a fixed name and serial, returning 1, so a test can
    // tell whether setInfo asked the device or reused what it held.
    int query() override {
        ++queries;
        setName("HXC-1460");
        SetSerial("ORB77");
        return 1;
    }
    int queries = 0;
};

// Picks the record class from the label and passes the kind on; any label outside the first four,
// including "NiDAQ", gives a NiDAQDeviceInfo.
std::unique_ptr<DeviceInfo> make(const std::string& cls, int kind) {
    if (cls == "Lumetra2e") return std::make_unique<Lumetra2eInfo>(kind);
    if (cls == "Application") return std::make_unique<KVXApplicationInfo>(kind);
    if (cls == "Harwick") return std::make_unique<HarwickBelmoorInfo>(kind);
    if (cls == "Tessel") return std::make_unique<TesselInfo>(kind);
    return std::make_unique<NiDAQDeviceInfo>(kind);
}

// A fresh record of every class reads -1 for number and second id and EMPTY for name and serial;
// only the category, which follows the class, and the kind differ, and the last field is a, not
// associated.
TEST(DeviceString, NewRecordOfEachClass) {
    struct Case {
        const char* cls;
        int kind;
        const char* expected;
    };
    const Case cases[] = {
        {"Lumetra2e", 2, "-1;-1;2;EMPTY;KVX Continuous Fluorescence Detectors;EMPTY;b;V;a"},
        {"Application", 3, "-1;-1;3;EMPTY;KVX Applications;EMPTY;b;V;a"},
        {"Harwick", 0, "-1;-1;0;EMPTY;KVX Continuous Fluorescence Detectors;EMPTY;b;V;a"},
        {"Tessel", 1, "-1;-1;1;EMPTY;KVX Thermal Cyclers;EMPTY;b;V;a"},
        {"NiDAQ", 5, "-1;-1;5;EMPTY;KVX NiDAQ based QPX;EMPTY;b;V;a"},
    };
    // Streaming the class label after the check names the failing case in the test output.
    for (const Case& c : cases) EXPECT_EQ(make(c.cls, c.kind)->DeviceString(), c.expected) << c.cls;
}

// With associated set but no device named, the string ends in A and nothing follows it; once
// associatedDevice points at a record, that record's own string is appended after a semicolon. A
// ScanResult block with no serial copied in shows DEVICE BUSY in the serial field.
TEST(DeviceString, AssociatedWithAndWithoutTheOtherDevice) {
    TesselInfo cycler(1);
    DeviceInfoBlock b = DeviceInfoBlock::ScanResult(3);
    b.associated = 1;  // but no device named
    cycler.setInfo(&b, 0);
    EXPECT_EQ(cycler.DeviceString(), "3;0;1;EMPTY;KVX Thermal Cyclers;DEVICE BUSY;b;V;A");

    HarwickBelmoorInfo board(0);
    DeviceInfoBlock d = DeviceInfoBlock::ScanResult(0);
    board.setInfo(&d, 0);
    // The pointer is set on the caller's block after the first setInfo, so the second setInfo is
    // what carries the pairing into the record.
    b.associatedDevice = &board;
    cycler.setInfo(&b, 0);
    EXPECT_EQ(cycler.DeviceString(),
              "3;0;1;EMPTY;KVX Thermal Cyclers;DEVICE BUSY;b;V;A;"
              "0;0;0;EMPTY;KVX Continuous Fluorescence Detectors;DEVICE BUSY;b;V;a");
}

// The suffix after the name comes from the kind: 0 USB, 1 RS232, 2 TCP/IP, 3 IPC, 4 GPIB, 5 NiDAQ,
// then the block's number. In the last case ';', CR and LF each become a space, so "HXC;2\r\n"
// gives "HXC 2" plus two spaces before " : RS232: 4".
TEST(DeviceRecord, SetNameByMedium) {
    struct Case {
        const char* cls;
        int kind;
        int number;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"Tessel", 1, 3, "HXC-200", "HXC-200 : RS232: 3"},
        {"Tessel", 0, 0, "HXC-510", "HXC-510 : USB: 0"},
        {"Tessel", 4, 7, "HXC-200", "HXC-200 : GPIB: 7"},
        {"Harwick", 0, 1, "KVX Vireo4", "KVX Vireo4 : USB: 1"},
        {"Application", 3, 5, "Logger", "Logger : IPC: 5"},
        {"NiDAQ", 5, 1, "National Instruments", "National Instruments : NiDAQ: 1"},
        {"Application", 2, 9, "x", "x : TCP/IP: 9"},
        // The Lumetra2e's name is the text alone.
        {"Lumetra2e", 0, 2, "KVX Lumetra2e", "KVX Lumetra2e"},
        // Texts from devices never split a list line.
        {"Tessel", 1, 4, "HXC;2\r\n", "HXC 2   : RS232: 4"},
    };
    for (const Case& c : cases) {
        auto r = make(c.cls, c.kind);
        DeviceInfoBlock b = DeviceInfoBlock::ScanResult(c.number);
        // setInfo comes first because setName appends the number the record already holds.
        r->setInfo(&b, 0);
        r->setName(c.text);
        EXPECT_STREQ(r->Block().name, c.expected) << c.cls << " " << c.text;
    }
}

TEST(DeviceRecord, SetInfoQueriesOnlyForANewNumber) {
    CountingInfo r(1);
    DeviceInfoBlock b = DeviceInfoBlock::ScanResult(3);
    std::strcpy(b.name, "ignored");
    b.busy = 1;
    // The record starts at number -1, so number 3 is new and, with the second argument 1, query
    // runs once. The name written in the block is ignored; the query's name gets the medium and
    // number, busy is cleared and kind is forced to the record's own kind 1.
    EXPECT_EQ(r.setInfo(&b, 1), 1);
    EXPECT_EQ(r.queries, 1);
    // The caller's block now holds what the query found.
    EXPECT_STREQ(b.name, "HXC-1460 : RS232: 3");
    EXPECT_STREQ(b.serialNumber, "ORB77");
    EXPECT_EQ(b.busy, 0);
    EXPECT_EQ(b.kind, 1);

    // Same number again: query is not run and the name stays, but the serial is still taken from
    // the block, with ';' and '\n' turned to spaces: "X;1\n" becomes "X 1 ".
    DeviceInfoBlock same = DeviceInfoBlock::ScanResult(3);
    devinfo::CopyField(same.serialNumber, "X;1\n");
    EXPECT_EQ(r.setInfo(&same, 1), 1);
    EXPECT_EQ(r.queries, 1);
    EXPECT_STREQ(r.Block().serialNumber, "X 1 ");
    EXPECT_STREQ(r.Block().name, "HXC-1460 : RS232: 3");

    // A new number with the second argument 0 only updates the number; no query is made.
    DeviceInfoBlock other = DeviceInfoBlock::ScanResult(4);
    EXPECT_EQ(r.setInfo(&other, 0), 1);
    EXPECT_EQ(r.queries, 1);
    EXPECT_EQ(r.Block().number, 4);

    // A null block fails with kErrArgument and getInfo of null returns 0.
    EXPECT_EQ(r.setInfo(nullptr, 1), 0);
    EXPECT_EQ(r.GetError().GetCode(), devinfo::kErrArgument);
    EXPECT_EQ(r.getInfo(nullptr), 0);
}

// TesselInfo, number 3, secondId 0, kind 1, "HXC-200 : RS232: 3",
// "KVX Thermal Cyclers", "12345", not busy, valid.
const char* const kTesselRecord = R"(
  51 0000000A               # stream header: 10 headers
  54 00000010               # 1 class GUID
  51 00000004               # 2 number
  51 00000004               # 3 secondId
  51 00000004               # 4 kind
  CF 00000013               # 5 name, 19 bytes
  CF 00000014               # 6 category, 20 bytes
  CF 00000006               # 7 serial, 6 bytes
  51 00000004               # 8 busy
  51 00000004               # 9 valid
  B7 11 E9 16 26 3D 40 E1 B3 AA 14 CE 04 D2 0C B5
  00000003 00000000 00000001
  "HXC-200 : RS232: 3" 00
  "KVX Thermal Cyclers" 00
  "12345" 00
  00000000 00000001
)";

// The stored bytes are compared whole against the hex fixture; on a mismatch the actual bytes are
// dumped in hex.
TEST(DeviceRecord, StoredFormPinned) {
    TesselInfo r(1);
    DeviceInfoBlock b = DeviceInfoBlock::ScanResult(3);
    devinfo::CopyField(b.serialNumber, "12345");
    r.setInfo(&b, 0);
    r.setName("HXC-200");
    uint32_t length = 0;
    const uint8_t* bytes = r.Serialize(&length);
    ASSERT_NE(bytes, nullptr);
    const std::string expected = kvtest::hexBytes(kTesselRecord);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), expected)
        << kvtest::hexDump(std::string(reinterpret_cast<const char*>(bytes), length));

    // Read into a new record of the class: the same fields; association is not stored.
    TesselInfo back(0);
    // Reading back restores every listed field; the trailing a shows association is not part of
    // the stored form.
    ASSERT_EQ(back.Deserialize(expected.data(), static_cast<uint32_t>(expected.size())), 1);
    EXPECT_EQ(back.DeviceString(), "3;0;1;HXC-200 : RS232: 3;KVX Thermal Cyclers;12345;b;V;a");

    // Another class's record is refused.
    HarwickBelmoorInfo board(0);
    // The fixture begins with the Tessel class GUID, so a Harwick record refuses it and records
    // code 22.
    EXPECT_EQ(board.Deserialize(expected.data(), static_cast<uint32_t>(expected.size())), 0);
    EXPECT_EQ(board.GetError().GetCode(), 22u);
}

TEST(DeviceRecord, WrittenAndReadBackByEveryClass) {
    // Called before CreateFromBytes, which has to build an object of whichever class the bytes
    // name.
    devinfo::RegisterDeviceInfoClasses();
    for (const char* cls : {"Lumetra2e", "Application", "Harwick", "Tessel", "NiDAQ"}) {
        auto r = make(cls, 4);
        // A negative number and a second id above 16 bits check that both survive the round trip
        // unchanged.
        DeviceInfoBlock b = DeviceInfoBlock::ScanResult(-7);
        b.secondId = 55000;
        devinfo::CopyField(b.serialNumber, "S/N 1");
        r->setInfo(&b, 0);
        r->setName("Name");
        uint32_t length = 0;
        const uint8_t* bytes = r->Serialize(&length);
        ASSERT_NE(bytes, nullptr) << cls;
        Serializable* object = nullptr;
        // CreateFromBytes hands back a new object through the out pointer; the unique_ptr deletes
        // it at the end of each pass.
        ASSERT_EQ(Serializable::CreateFromBytes(bytes, length, &object), Serializable::kCreated) << cls;
        std::unique_ptr<Serializable> owned(object);
        auto* back = dynamic_cast<DeviceInfo*>(object);
        ASSERT_NE(back, nullptr) << cls;
        EXPECT_EQ(back->DeviceString(), r->DeviceString()) << cls;
        // The kind 4 given to make survives as well, checked apart from the device string.
        EXPECT_EQ(back->Block().kind, 4) << cls;
    }
}

}  // namespace
