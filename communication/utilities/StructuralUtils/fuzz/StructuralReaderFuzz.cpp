// Fuzz target for the readers of key byte streams and serialised
// objects: whatever the bytes, parsing, re-creating, walking, formatting and
// re-serialising must stay within the given bytes and never crash.
#include "communication/utilities/StructuralUtils/KeyByteStream.h"
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "communication/utilities/StructuralUtils/Records.h"
#include "communication/utilities/StructuralUtils/Serializable.h"
#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Reads every byte of the entry through a volatile sink, so the compiler cannot drop the reads and
// an out-of-bounds pointer or length is actually dereferenced.
void Touch(const uint8_t* p, uint32_t length) {
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < length; ++i) sink = sink ^ p[i];
}

// Parses the same input once per byte order. Each index is then read twice: by pointer through
// Entry, and by copy into a 64-byte buffer through Get.
void ReadStream(const uint8_t* data, uint32_t size, int bigEndian) {
    KeyByteStream s(bigEndian);
    if (!s.SetBytes(data, size)) return;
    uint8_t buffer[64];
    // The bound is inclusive. With one entry GetCount is 2, so indexes 0 and 2 are tried as well,
    // exercising the out-of-range checks alongside the valid index 1.
    for (uint32_t n = 0; n <= s.GetCount(); ++n) {
        int type = 0;
        uint32_t length = 0;
        if (const uint8_t* p = s.Entry(n, &type, &length)) Touch(p, length);
        // Entry has just set length to the entry's size, but Get must be told the buffer's size,
        // so length is reset on every pass.
        length = sizeof buffer;
        s.Get(n, buffer, &length);
    }
    uint32_t length = 0;
    // Rebuilding the parsed entries exercises the write path on whatever the parse accepted.
    s.GetBytes(&length);
}

void ShowTable(SimpleRelationalTable* table) {
    std::string text;
    for (uint32_t r = 0; r < table->GetRecordCount(); ++r) {
        Record* record = table->GetRecord(r);
        for (uint32_t c = 0; c < table->GetFields()->GetCount(); ++c) record->GetValueAsText(text, c);
    }
}

// NextNode with 1 and a null start begins a walk at the root, and with 0 continues it until it
// returns null; both walk orders are covered.
void UseTree(PropTree* tree) {
    for (int order = 0; order < 2; ++order)
        for (PropTreeNode* n = tree->NextNode(1, order, nullptr); n; n = tree->NextNode(0, order, nullptr))
            ShowTable(n->GetTable());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterStructuralUtilsClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Lengths are 32-bit in every reader, so larger inputs are skipped rather than silently
    // truncated.
    if (size > UINT32_MAX) return 0;
    const uint32_t length = static_cast<uint32_t>(size);
    ReadStream(data, length, 1);
    ReadStream(data, length, 0);

    Serializable* object = nullptr;
    // The object may be set even when result is not kCreated, so walking and deleting hinge on the
    // pointer, and only re-serialising hinges on the result.
    int result = Serializable::CreateFromBytes(data, length, &object);
    if (object) {
        if (auto* tree = dynamic_cast<PropTree*>(object)) UseTree(tree);
        if (auto* table = dynamic_cast<SimpleRelationalTable*>(object)) ShowTable(table);
        if (result == Serializable::kCreated) {
            uint32_t out = 0;
            object->Serialize(&out);
        }
        delete object;
    }

    // Readers of the classes that are never re-created from bytes alone.
    FieldList fields;
    // The result is ignored on purpose: the record below is parsed against whatever fields this
    // parse left, including none.
    fields.Deserialize(data, length);
    Record record(&fields);
    if (record.Deserialize(data, length)) {
        std::string text;
        for (uint32_t c = 0; c < fields.GetCount(); ++c) record.GetValueAsText(text, c);
    }
    // Nodes are read directly too, and their table is shown only when the parse succeeded.
    PropTreeNode node;
    if (node.Deserialize(data, length)) ShowTable(node.GetTable());
    return 0;
}
