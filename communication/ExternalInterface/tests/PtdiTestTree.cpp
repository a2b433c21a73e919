/*
 * Builds the property tree that the link tests and their peer program serve, and makes "Add"
 * available as a node function. Make creates a node under a named parent from a template and then
 * names its columns. SetText fills one cell through the table's text parsing. An AddFunction needs
 * three calls in order: Initialise with the device, then Accept with its argument node, then Run.
 * Run reads both arguments and rewrites the device's "Execution Results" under the tree lock.
 */
#include "communication/ExternalInterface/tests/PtdiTestTree.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "communication/ExternalInterface/PropertyDI.h"
#include "communication/utilities/StructuralUtils/KeyByteStream.h"
#include "communication/utilities/StructuralUtils/PropTree.h"

namespace ptditest {
namespace {

// Column types must be in the template before CreateNode runs, but names can only be set on the
// fields the node was built with. A refused node gives null, and then no names are set.
PropTreeNode* Make(PropTree* tree, const char* name, const char* parent, uint8_t flags, uint32_t records,
                   std::vector<std::pair<int, const char*>> columns) {
    NodeTemplate t;
    t.name = name;
    t.parent = parent;
    t.flags = flags;
    t.recordCount = records;
    for (size_t i = 0; i < columns.size(); ++i) t.columnTypes[i] = columns[i].first;
    PropTreeNode* node = tree->CreateNode(t);
    if (!node) return nullptr;
    for (size_t i = 0; i < columns.size(); ++i)
        node->GetTable()->GetFields()->GetField(static_cast<uint32_t>(i))->SetName(columns[i].second);
    return node;
}

void SetText(PropTreeNode* node, uint32_t record, uint32_t column, const char* value) {
    // SetValueFromText takes a writable, NUL-terminated buffer, so the text is copied together
    // with its terminator.
    std::vector<char> text(value, value + std::strlen(value) + 1);
    node->GetTable()->GetRecord(record)->SetValueFromText(text.data(), column);
}

class AddFunction : public NodeFunction {
public:
    int Initialise(void* argument) override {
        device_ = static_cast<PropertyDI*>(argument);
        return 1;
    }
    bool Accept(PropTreeNode* node) override {
        node_ = node;
        // Only the shape "Add" is built with passes: one record holding the two columns A and B.
        return node && node->GetTable()->GetRecordCount() == 1 && node->GetTable()->GetFields()->GetCount() == 2;
    }
    int Run() override {
        Record* args = node_->GetTable()->GetRecord(0);
        uint16_t a = 0, b = 0;
        // Two bytes are read from each value; with the built values 2 and 3, Run stores 5.
        std::memcpy(&a, args->GetValue(0)->Data(), sizeof a);
        std::memcpy(&b, args->GetValue(1)->Data(), sizeof b);
        std::lock_guard<std::recursive_mutex> guard(device_->TreeLock());
        PropTree* tree = device_->GetTree();
        PropTreeNode* results = tree ? tree->FindNode("Execution Results") : nullptr;
        if (!results) {
            error_.Set(28, "AddFunction", __LINE__);
            return 0;
        }
        FieldList fields;
        FieldDef sum;
        sum.SetName("Sum");
        sum.SetTypeWithPresets(KeyByteStream::K_UINT32);
        fields.AddField(&sum);
        // On every run the results table is given the single "Sum" column before a record is
        // added.
        results->GetTable()->SetFields(&fields);
        Record* r = results->GetTable()->AddRecord();
        // Widening before the addition keeps 65535 + 65535 = 131070 exact.
        uint32_t value = static_cast<uint32_t>(a) + b;
        void* data = std::malloc(sizeof value);
        std::memcpy(data, &value, sizeof value);
        RecordValue v(data, sizeof value, true);
        r->SetValue(0, &v);
        return 1;
    }

private:
    PropertyDI* device_ = nullptr;
    PropTreeNode* node_ = nullptr;
};

// An allocation failure yields null instead of an exception.
NodeFunction* MakeAdd() { return new (std::nothrow) AddFunction(); }

}  // namespace

PropTree* BuildTree(const std::string& servedFile) {
    auto* tree = new PropTree(0);
    PropTreeNode* root = tree->Nodes().FindByName(PropTree::kDefaultRootName);
    SetText(root, 0, 0, "KV-0042");
    using KBS = KeyByteStream;
    PropTreeNode* gains = Make(tree, "PMT Gains", "Properties", 0x03, 2, {{KBS::K_F32, "Gain"}});
    SetText(gains, 0, 0, "1.5");
    SetText(gains, 1, 0, "2.5");
    PropTreeNode* warmup = Make(tree, "LED Warmup Time", "Properties", 0x03, 1, {{KBS::K_UINT16, "Seconds"}});
    SetText(warmup, 0, 0, "30");
    PropTreeNode* add = Make(tree, "Add", "Functions", 0x07, 1, {{KBS::K_UINT16, "A"}, {KBS::K_UINT16, "B"}});
    SetText(add, 0, 0, "2");
    SetText(add, 0, 1, "3");
    Make(tree, "Reboot", "Functions", 0x07, 0, {});
    if (!servedFile.empty()) Make(tree, servedFile.c_str(), "Files", 0x09, 0, {});
    return tree;
}

void RegisterFunctions() { RegisterNodeFunction("Add", MakeAdd); }

}  // namespace ptditest
