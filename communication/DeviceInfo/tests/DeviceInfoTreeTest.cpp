// The device-information tree: default nodes, walks, filing, pairing, the
// stored form and the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "communication/DeviceInfo/DeviceClasses.h"
#include "communication/DeviceInfo/DeviceInfoTree.h"
#include "testkit/HexFixture.h"
#include "testkit/TempDir.h"

namespace {

// Every test gets its own temporary directory, registered record classes and a new tree reset to
// its default nodes; a failed ASSERT in SetUp stops the test before its body runs.
class Tree : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        devinfo::RegisterDeviceInfoClasses();
        tree = std::make_unique<DeviceInfoTree>();
        // The constructor reports no error, then Reset must succeed before any test body runs.
        ASSERT_EQ(tree->GetError().GetCode(), 0u);
        ASSERT_EQ(tree->Reset(), 1);
    }
    void TearDown() override {
        tree.reset();
        TempDirTest::TearDown();
    }

    // The node names of a walk.
    std::vector<std::string> walk(int depthFirst) {
        // Walk with 1 starts a walk and with 0 continues it; it returns null at the end, which
        // stops the loop.
        std::vector<std::string> names;
        for (DeviceInfoNode* n = tree->Walk(1, depthFirst); n; n = tree->Walk(0, depthFirst))
            names.push_back(n->GetName());
        return names;
    }

    std::unique_ptr<DeviceInfoTree> tree;
};

// A record as a scan leaves it (no device asked).
template <typename T>
T* device(int kind, int number, const char* name, const char* serial) {
    // Builds a record with no device query, setInfo's second argument being 0, and names it after
    // the number is set, so the name ends in medium and number; the raw pointer is handed straight
    // to AddDevice.
    auto* r = new T(kind);
    DeviceInfoBlock b = DeviceInfoBlock::ScanResult(number);
    devinfo::CopyField(b.serialNumber, serial);
    r->setInfo(&b, 0);
    r->setName(name);
    return r;
}

// The default tree is the root and four category nodes. The breadth-first walk, argument 0, lists
// the categories in one order and the depth-first walk, argument 1, in the reverse order.
TEST_F(Tree, DefaultNodesAndBothWalks) {
    EXPECT_EQ(walk(0), (std::vector<std::string>{"KVX Devices/Instances", "KVX Continuous Fluorescence Detectors",
                                                 "KVX Thermal Cyclers", "KVX NiDAQ based QPX", "KVX Applications"}));
    EXPECT_EQ(walk(1), (std::vector<std::string>{"KVX Devices/Instances", "KVX Applications", "KVX NiDAQ based QPX",
                                                 "KVX Thermal Cyclers", "KVX Continuous Fluorescence Detectors"}));
    // Continuing a walk that has ended gives null and kErrEndOfWalk.
    EXPECT_EQ(tree->Walk(0, 1), nullptr);
    EXPECT_EQ(tree->Error().GetCode(), devinfo::kErrEndOfWalk);
    // FindDevice matches node names, so category nodes are found too; an unknown name gives
    // kErrNoSuchNode.
    EXPECT_EQ(tree->FindDevice("nothing"), nullptr);
    EXPECT_EQ(tree->Error().GetCode(), devinfo::kErrNoSuchNode);
    ASSERT_NE(tree->FindDevice("KVX Thermal Cyclers"), nullptr);
}

TEST_F(Tree, FilingByCategoryAndDuplicateNames) {
    // Clearing the flag first lets IsChanged show that AddDevice itself sets it.
    tree->SetChanged(0);
    EXPECT_EQ(tree->AddDevice(device<TesselInfo>(1, 3, "HXC-200", "first")), 1);
    EXPECT_EQ(tree->IsChanged(), 1);
    // Same class, kind and number give the same node name, so the second record is refused with
    // kErrNodeRefused and the first one stays.
    EXPECT_EQ(tree->AddDevice(device<TesselInfo>(1, 3, "HXC-200", "second")), 0);
    EXPECT_EQ(tree->Error().GetCode(), devinfo::kErrNodeRefused);
    // Two USB Lumetra2e detectors carry no number in their names: one shows.
    EXPECT_EQ(tree->AddDevice(device<Lumetra2eInfo>(0, 0, "KVX Lumetra2e", "L1")), 1);
    // Only the name decides: a different number and serial do not help when the name carries no
    // number.
    EXPECT_EQ(tree->AddDevice(device<Lumetra2eInfo>(0, 1, "KVX Lumetra2e", "L2")), 0);
    // A category outside the four goes under the root.
    DeviceInfo* odd = device<NiDAQDeviceInfo>(5, 1, "Odd", "1");
    // Changing the category after the name is set is enough to move where AddDevice files the
    // record.
    odd->setCategory("Something Else");
    EXPECT_EQ(tree->AddDevice(odd), 1);

    DeviceInfoNode* cycler = tree->FindDevice("HXC-200 : RS232: 3");
    ASSERT_NE(cycler, nullptr);
    EXPECT_STREQ(cycler->GetParentName(), "KVX Thermal Cyclers");
    EXPECT_STREQ(cycler->GetRecord()->Block().serialNumber, "first");
    EXPECT_STREQ(tree->FindDevice("KVX Lumetra2e")->GetRecord()->Block().serialNumber, "L1");
    EXPECT_STREQ(tree->FindDevice("Odd : NiDAQ: 1")->GetParentName(), "KVX Devices/Instances");
    // Depth-first, the root's newest child, Odd, comes first, and each device is listed right
    // after its category node.
    EXPECT_EQ(walk(1), (std::vector<std::string>{"KVX Devices/Instances", "Odd : NiDAQ: 1", "KVX Applications",
                                                 "KVX NiDAQ based QPX", "KVX Thermal Cyclers", "HXC-200 : RS232: 3",
                                                 "KVX Continuous Fluorescence Detectors", "KVX Lumetra2e"}));
}

TEST_F(Tree, PairingDetectorsWithCyclers) {
    struct Case {
        const char* what;
        const char* cyclerSerial;
        std::vector<const char*> detectorSerials;  // boards, added in order
        int pairedWith;                            // index into detectorSerials; -1 none
    };
    // The cycler's serial is reduced to its digits, letters and the signs between Z and a being
    // skipped, and that pattern is looked for in each board's serial: "ORB4711" gives 4711, found
    // in the second board but not in "PX000001". A busy cycler pairs only with a busy board.
    const Case cases[] = {
        {"letters skipped, digits found", "ORB4711", {"012345:PX000001", "012345:PX004711"}, 1},
        {"signs between Z and a skipped too", "AB_^c0815", {"LD000815"}, 0},
        {"empty pattern pairs with the first in walk order", "ORB", {"A1", "B2"}, 1},
        {"an empty serial as well", "", {"A1"}, 0},
        {"a busy cycler only with a busy detector", "DEVICE BUSY", {"12345", "DEVICE BUSY"}, 1},
        {"a busy cycler, no busy detector", "DEVICE BUSY", {"12345"}, -1},
        {"no match", "SN999", {"012345:PX004711"}, -1},
    };
    for (const Case& c : cases) {
        // Reset between cases, since the cycler's node name repeats in every case and a second
        // AddDevice of it would be refused.
        ASSERT_EQ(tree->Reset(), 1);
        TesselInfo* cycler = device<TesselInfo>(1, 2, "HXC-200", c.cyclerSerial);
        ASSERT_EQ(tree->AddDevice(cycler), 1);
        std::vector<DeviceInfo*> boards;
        for (size_t i = 0; i < c.detectorSerials.size(); ++i) {
            boards.push_back(device<HarwickBelmoorInfo>(0, static_cast<int>(i),
                                                        i % 2 ? "KVX Petilux" : "KVX Vireo4", c.detectorSerials[i]));
            ASSERT_EQ(tree->AddDevice(boards.back()), 1);
        }
        // A detector of another kind is never paired.
        ASSERT_EQ(tree->AddDevice(device<Lumetra2eInfo>(0, 0, "KVX Lumetra2e", c.cyclerSerial)), 1);
        EXPECT_EQ(tree->Complete(), 1);
        EXPECT_EQ(tree->Complete(), 1) << "a second pass gives the same pairing";
        if (c.pairedWith < 0) {
            EXPECT_EQ(cycler->Block().associated, 0) << c.what;
            for (DeviceInfo* b : boards) EXPECT_EQ(b->Block().associated, 0) << c.what;
            continue;
        }
        // The pairing is set on both records, each pointing at the other.
        DeviceInfo* paired = boards[static_cast<size_t>(c.pairedWith)];
        EXPECT_EQ(cycler->Block().associated, 1) << c.what;
        EXPECT_EQ(cycler->Block().associatedDevice, paired) << c.what;
        EXPECT_EQ(paired->Block().associated, 1) << c.what;
        EXPECT_EQ(paired->Block().associatedDevice, cycler) << c.what;
        EXPECT_EQ(tree->FindDevice("KVX Lumetra2e")->GetRecord()->Block().associated, 0) << c.what;
        // Pairing asks no device: the numbers stay as they were.
        EXPECT_EQ(cycler->Block().number, 2);
    }
}

// The list has one line per device node, numbered from 0 in depth-first walk order. A paired
// record's line ends in A and carries its partner's string, so the pair appears twice; the busy
// USB Tessel stays unpaired because no board is busy.
TEST_F(Tree, DeviceListInWalkOrder) {
    ASSERT_EQ(tree->AddDevice(device<TesselInfo>(1, 3, "HXC-200", "ORB4711")), 1);
    ASSERT_EQ(tree->AddDevice(device<HarwickBelmoorInfo>(0, 0, "KVX Vireo4", "012345:PX004711")), 1);
    ASSERT_EQ(tree->AddDevice(device<Lumetra2eInfo>(2, 16777343, "KVX Lumetra2e", "LT2E-0007")), 1);
    ASSERT_EQ(tree->AddDevice(device<KVXApplicationInfo>(3, 5, "Logger", "5")), 1);
    ASSERT_EQ(tree->AddDevice(device<NiDAQDeviceInfo>(5, 1, "National Instruments", "1")), 1);
    ASSERT_EQ(tree->AddDevice(device<TesselInfo>(0, 0, "KVX Tessel (Device Busy)", "DEVICE BUSY")), 1);
    ASSERT_EQ(tree->Complete(), 1);
    EXPECT_EQ(tree->DeviceListText(),
              "0:5;0;3;Logger : IPC: 5;KVX Applications;5;b;V;a\n"
              "1:1;0;5;National Instruments : NiDAQ: 1;KVX NiDAQ based QPX;1;b;V;a\n"
              "2:0;0;0;KVX Tessel (Device Busy) : USB: 0;KVX Thermal Cyclers;DEVICE BUSY;b;V;a\n"
              "3:3;0;1;HXC-200 : RS232: 3;KVX Thermal Cyclers;ORB4711;b;V;A;"
              "0;0;0;KVX Vireo4 : USB: 0;KVX Continuous Fluorescence Detectors;012345:PX004711;b;V;A\n"
              "4:16777343;0;2;KVX Lumetra2e;KVX Continuous Fluorescence Detectors;LT2E-0007;b;V;a\n"
              "5:0;0;0;KVX Vireo4 : USB: 0;KVX Continuous Fluorescence Detectors;012345:PX004711;b;V;A;"
              "3;0;1;HXC-200 : RS232: 3;KVX Thermal Cyclers;ORB4711;b;V;A\n");
    // After Reset only the category nodes are left, and they produce no lines, so the text is
    // empty.
    ASSERT_EQ(tree->Reset(), 1);
    EXPECT_EQ(tree->DeviceListText(), "");
}

TEST_F(Tree, StoredFormPinnedAndReadBack) {
    ASSERT_EQ(tree->AddDevice(device<TesselInfo>(1, 3, "HXC-200", "12345")), 1);
    uint32_t length = 0;
    const uint8_t* bytes = tree->Serialize(&length);
    ASSERT_NE(bytes, nullptr);
    const std::string got(reinterpret_cast<const char*>(bytes), length);
    // The expected bytes come from a fixture file, so any change in the tree's stored form fails
    // here.
    const std::string expected = kvtest::loadHexFixture("communication/DeviceInfo/tests/fixtures/tree-one-cycler.hex");
    EXPECT_EQ(got, expected) << kvtest::hexDump(got);

    // Read back: the same nodes in the same places, the record restored. The
    // nodes are added in the order they were written, so siblings now walk
    // the other way round.
    Serializable* object = nullptr;
    // CreateFromBytes builds the tree object itself from the bytes; the unique_ptr takes it and is
    // null if the cast fails.
    ASSERT_EQ(Serializable::CreateFromBytes(expected.data(), static_cast<uint32_t>(expected.size()), &object),
              Serializable::kCreated);
    std::unique_ptr<DeviceInfoTree> back(dynamic_cast<DeviceInfoTree*>(object));
    ASSERT_NE(back, nullptr);
    std::vector<std::string> names;
    for (DeviceInfoNode* n = back->Walk(1, 1); n; n = back->Walk(0, 1))
        names.push_back(std::string(n->GetName()) + "<" + n->GetParentName());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "KVX Devices/Instances<", "KVX Continuous Fluorescence Detectors<KVX Devices/Instances",
                         "KVX Thermal Cyclers<KVX Devices/Instances", "HXC-200 : RS232: 3<KVX Thermal Cyclers",
                         "KVX NiDAQ based QPX<KVX Devices/Instances", "KVX Applications<KVX Devices/Instances"}));
    EXPECT_EQ(back->DeviceListText(), "0:3;0;1;HXC-200 : RS232: 3;KVX Thermal Cyclers;12345;b;V;a\n");
    // The node's record comes back as a TesselInfo, the class it was written as.
    EXPECT_TRUE(dynamic_cast<TesselInfo*>(back->FindDevice("HXC-200 : RS232: 3")->GetRecord()));

    // Reading replaces every node the tree held.
    ASSERT_EQ(tree->AddDevice(device<NiDAQDeviceInfo>(5, 1, "National Instruments", "1")), 1);
    // Six nodes are the root, the four categories and the cycler: the NiDAQ record added just
    // before reading is gone.
    ASSERT_EQ(tree->Deserialize(expected.data(), static_cast<uint32_t>(expected.size())), 1);
    EXPECT_EQ(tree->NodeCount(), 6u);
    EXPECT_EQ(tree->FindDevice("National Instruments : NiDAQ: 1"), nullptr);
}

TEST_F(Tree, DefaultTreeReadsBackTheSame) {
    uint32_t length = 0;
    const uint8_t* bytes = tree->Serialize(&length);
    ASSERT_NE(bytes, nullptr);
    const std::string copy(reinterpret_cast<const char*>(bytes), length);
    DeviceInfoTree back;
    ASSERT_EQ(back.Deserialize(copy.data(), static_cast<uint32_t>(copy.size())), 1);
    std::vector<std::string> names;
    // Walk with depth-first 0 is the breadth-first walk of the copy.
    for (DeviceInfoNode* n = back.Walk(1, 0); n; n = back.Walk(0, 0))
        names.push_back(std::string(n->GetName()) + "<" + n->GetParentName());
    // Added in the written (depth-first) order: the breadth-first walk of
    // the copy is the depth-first walk of the original.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "KVX Devices/Instances<", "KVX Applications<KVX Devices/Instances",
                         "KVX NiDAQ based QPX<KVX Devices/Instances", "KVX Thermal Cyclers<KVX Devices/Instances",
                         "KVX Continuous Fluorescence Detectors<KVX Devices/Instances"}));
}

TEST_F(Tree, AddingWaitsForTheLock) {
    // This thread holds the lock before the worker starts, so the worker's AddDevice has to wait
    // for it.
    ASSERT_EQ(tree->Lock(), 1);
    // -1 is not a possible AddDevice result, so it marks a call that has not yet returned.
    std::atomic<int> added{-1};
    std::thread worker([&] { added = tree->AddDevice(device<TesselInfo>(1, 3, "HXC-200", "1")); });
    // 200 ms gives the worker time to finish if AddDevice did not wait for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(added.load(), -1) << "the node was added while the tree was locked";
    // The lock's holder may take it again (the watcher's update runs the scan end).
    ASSERT_EQ(tree->Lock(), 1);
    // Two Lock calls need two Unlock calls before the waiting AddDevice can go on.
    tree->Unlock();
    tree->Unlock();
    // The worker is joined only after both unlocks; joining earlier would leave it blocked on the
    // lock forever.
    worker.join();
    EXPECT_EQ(added.load(), 1);
}

}  // namespace
