/*
 * Tests the Serializable base behind PropTree, FieldDef, FieldList, Record and
 * SimpleRelationalTable: GUID text, class identity, a FieldDef block against a stored fixture,
 * refusal of another class's block, and the class-factory registry behind CreateFromBytes.
 * Registry tests use Registered, which registers the StructuralUtils factories before each test. A
 * local tree subclass shows a further GUID joining the same registry through RegisterClassFactory,
 * where a later registration replaces an earlier one.
 */
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "communication/utilities/StructuralUtils/Records.h"
#include "communication/utilities/StructuralUtils/Serializable.h"
#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"

#include "testkit/HexFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using kvtest::hexBytes;
using kvtest::hexDump;

namespace {

// A null block gives an empty string, so a refused Serialize compares as empty instead of reading
// from null.
std::string Bytes(const uint8_t* p, uint32_t length) {
    return p ? std::string(reinterpret_cast<const char*>(p), length) : std::string();
}

std::string SerializableSerialized(Serializable& object) {
    uint32_t length = 0;
    const uint8_t* p = object.Serialize(&length);
    return Bytes(p, length);
}

// Hands whatever CreateFromBytes wrote to out unconditionally, so an object that was made and then
// rejected is still freed and can be checked for non-null.
int Create(const std::string& block, std::unique_ptr<Serializable>& out) {
    Serializable* object = nullptr;
    int result = Serializable::CreateFromBytes(block.data(), static_cast<uint32_t>(block.size()), &object);
    out.reset(object);
    return result;
}

class Registered : public ::testing::Test {
protected:
    void SetUp() override { RegisterStructuralUtilsClasses(); }
};

}  // namespace

// GUID text is upper-case hex in groups of 8, 4, 4, 4 and 12 digits.
TEST(Serializable, GuidText) {
    EXPECT_EQ(GuidToText(PropTree::kClassGuid), "6B927053-1800-43AB-9376-D25FA5A64B13");
    EXPECT_EQ(GuidToText(PropTreeNode::kClassGuid), "1E2084CD-F9A3-40E6-B1CB-035359E4F41C");
    EXPECT_EQ(GuidToText(SimpleRelationalTable::kClassGuid), "A4299EC9-0C78-4C5E-B116-1ED251249864");
    EXPECT_EQ(GuidToText(FieldDef::kClassGuid), "12033CB4-985D-488A-91D8-3FB8D46EC4D3");
    EXPECT_EQ(GuidToText(FieldList::kClassGuid), "47F554B2-92A5-409B-A202-3C30BDA2521C");
    EXPECT_EQ(GuidToText(Record::kClassGuid), "2B500B8B-43FB-4105-9D5C-8722938A65ED");
}

TEST(Serializable, DescribeAndIdentity) {
    FieldList list;
    std::string text;
    list.Describe(text);
    // For a FieldList, Describe writes the class GUID text followed directly by a fixed notice,
    // with no separator.
    EXPECT_EQ(text, "47F554B2-92A5-409B-A202-3C30BDA2521Cvirtual overload does not exist for this object!");
    Guid g{};
    list.GetGUID(&g);
    // IsClass matches the object's own GUID. For null it returns 0 without setting an error code.
    EXPECT_EQ(list.IsClass(&g), 1);
    EXPECT_EQ(list.IsClass(&Record::kClassGuid), 0);
    EXPECT_EQ(list.IsClass(nullptr), 0);
    EXPECT_EQ(list.GetError().GetCode(), 0u);
}

TEST(Serializable, FieldDefBlockMatchesFixture) {
    FieldList list;
    FieldDef gain;
    gain.SetName("Gain");
    gain.SetEditable(1);
    ASSERT_EQ(list.AddField(&gain), 1);
    ASSERT_EQ(list.SetFieldType(KeyByteStream::K_INT32, 0), 1);
    // The expected block comes from a hex fixture file, and hexDump shows the actual block on
    // mismatch. The block is taken from list.GetField(0), so the name, editable flag and type must
    // all have reached the list's copy.
    std::string expected =
        kvtest::loadHexFixture("communication/utilities/StructuralUtils/tests/fixtures/field_def_gain.hex");
    std::string block = SerializableSerialized(*list.GetField(0));
    EXPECT_EQ(block, expected) << hexDump(block);

    FieldDef back;
    ASSERT_EQ(back.Deserialize(expected.data(), static_cast<uint32_t>(expected.size())), 1);
    EXPECT_STREQ(back.GetName(), "Gain");
    EXPECT_EQ(back.GetType(), KeyByteStream::K_INT32);
    EXPECT_EQ(back.IsEditable(), 1);
    int32_t upper = 0, def = 0;
    std::memcpy(&upper, back.Upper(), 4);
    std::memcpy(&def, back.Default(), 4);
    // An INT32 column's presets, an upper bound of 65535 and a default of 16, travel through the
    // block.
    EXPECT_EQ(upper, 65535);
    EXPECT_EQ(def, 16);
}

TEST(Serializable, AnotherClassesBlockIsRefused) {
    FieldList fields;
    FieldDef f;
    f.SetType(KeyByteStream::K_INT32);
    fields.AddField(&f);
    Record record(&fields);
    char text[] = "42";
    ASSERT_EQ(record.SetValueFromText(text, 0), 1);
    std::string listBlock = SerializableSerialized(fields);
    ASSERT_FALSE(listBlock.empty());
    // A FieldList block fed to a Record fails with kErrWrongClass, and the record keeps its value
    // 42.
    EXPECT_EQ(record.Deserialize(listBlock.data(), static_cast<uint32_t>(listBlock.size())), 0);
    EXPECT_EQ(record.GetError().GetCode(), Serializable::kErrWrongClass);
    std::string value;
    ASSERT_EQ(record.GetValueAsText(value, 0), 1);
    EXPECT_EQ(value, "42");

    // Entry 1 of another length than a GUID's is not a class identity.
    std::string shortGuid = hexBytes("51 00 00 00 02  47 00 00 00 04  2B 50 0B 8B");
    EXPECT_EQ(record.Deserialize(shortGuid.data(), static_cast<uint32_t>(shortGuid.size())), 0);
    EXPECT_EQ(record.GetError().GetCode(), Serializable::kErrWrongClass);
}

TEST_F(Registered, CreateFromBytesResults) {
    PropTree tree;
    std::string treeBlock = SerializableSerialized(tree);
    FieldDef def;
    std::string defBlock = SerializableSerialized(def);
    // Each row pairs a block with its result code and with whether an object comes back. Only
    // kCreated and kCreateRejected return one; the latter is an object made from the GUID whose
    // own read of the block then failed. A FieldDef block is refused with kCreateNoFactory.
    struct Case {
        const char* what;
        std::string block;
        int result;
        bool object;
    } cases[] = {
        {"a tree", treeBlock, Serializable::kCreated, true},
        {"not a block", hexBytes("51 00 00 00 03  54 00 00 00 10"), Serializable::kCreateNoParse, false},
        {"no entry 1", hexBytes("51 00 00 00 01"), Serializable::kCreateNoGuid, false},
        {"entry 1 too long",
         hexBytes("51 00 00 00 02  40 00 00 00 11  6B 92 70 53 18 00 43 AB 93 76 D2 5F A5 A6 4B 13 00"),
         Serializable::kCreateNoGuid, false},
        {"a class without a factory", defBlock, Serializable::kCreateNoFactory, false},
        // A table's GUID without the table's entries.
        {"rejected by the object",
         hexBytes("51 00 00 00 02  54 00 00 00 10  A4 29 9E C9 0C 78 4C 5E B1 16 1E D2 51 24 98 64"),
         Serializable::kCreateRejected, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Serializable> object;
        EXPECT_EQ(Create(c.block, object), c.result);
        EXPECT_EQ(object != nullptr, c.object);
    }
    std::unique_ptr<Serializable> object;
    // kCreated is compared with 0 here. The copy has the five nodes of a default PropTree, one of
    // them named "Execution Results".
    ASSERT_EQ(Create(treeBlock, object), 0);
    auto* copy = dynamic_cast<PropTree*>(object.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Nodes().Count(), 5u);
    EXPECT_NE(copy->Nodes().FindByName("Execution Results"), nullptr);
}

namespace {

// A class of another subsystem, registered the way device discovery
// registers its own: a tree subclass under the device-information tree GUID.
const Guid kDeviceTreeGuid = {0xF01CB0CB, 0x1AEE, 0x47C7, {0x99, 0xB1, 0xED, 0xDC, 0x2A, 0x88, 0x80, 0x02}};

class OtherTree : public PropTree {
public:
    // The GUID passed to PropTree's constructor is the one the tree serializes under, so
    // CreateFromBytes looks up kDeviceTreeGuid for it.
    OtherTree() : PropTree(0, kDeviceTreeGuid) {}
};

Serializable* MakeOtherTree() { return new OtherTree(); }
// Returns null, for a registered GUID whose factory makes nothing.
Serializable* MakeNothing() { return nullptr; }

}  // namespace

TEST_F(Registered, OtherSubsystemsRegisterThroughTheSameCall) {
    const char* text = "F01CB0CB-1AEE-47C7-99B1-EDDC2A888002";
    EXPECT_EQ(GuidToText(kDeviceTreeGuid), text);
    // Registering the same text again replaces the factory, so MakeOtherTree is used. Putting
    // MakeNothing back makes CreateByClassText return null and CreateFromBytes report
    // kCreateNoFactory.
    ASSERT_TRUE(RegisterClassFactory(text, MakeNothing));
    ASSERT_TRUE(RegisterClassFactory(text, MakeOtherTree));  // the second one is kept
    OtherTree tree;
    std::unique_ptr<Serializable> object;
    ASSERT_EQ(Create(SerializableSerialized(tree), object), Serializable::kCreated);
    EXPECT_NE(dynamic_cast<OtherTree*>(object.get()), nullptr);

    ASSERT_TRUE(RegisterClassFactory(text, MakeNothing));
    EXPECT_EQ(CreateByClassText(text), nullptr);
    EXPECT_EQ(Create(SerializableSerialized(tree), object), Serializable::kCreateNoFactory);
    EXPECT_EQ(CreateByClassText("00000000-0000-0000-0000-000000000000"), nullptr);
}
