// Fuzz target for the .pt1 reader: whatever a tree file holds, loading it
// from disk, walking the tree, saving it again and reloading the saved file
// must never crash, and a tree that loads saves to a file that loads.
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "testkit/FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

void walk(PropTree& tree) {
    std::string text;
    for (int order = 0; order < 2; ++order)
        for (PropTreeNode* n = tree.NextNode(1, order, nullptr); n; n = tree.NextNode(0, order, nullptr)) {
            SimpleRelationalTable* table = n->GetTable();
            for (uint32_t r = 0; r < table->GetRecordCount(); ++r)
                for (uint32_t c = 0; c < table->GetFields()->GetCount(); ++c)
                    table->GetRecord(r)->GetValueAsText(text, c);
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterStructuralUtilsClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kvfuzz::scratchPath("pt1");
    static const std::string saved = kvfuzz::scratchPath("pt1-saved");
    kvfuzz::writeBytes(path, data, size);
    PropTree* loaded = nullptr;
    const int result = LoadPropTreeFile(path.c_str(), &loaded);
    if (result == Serializable::kCreated) {
        if (!loaded) std::abort();
        std::unique_ptr<PropTree> tree(loaded);
        walk(*tree);
        if (SavePropTreeFile(*tree, saved.c_str()) == 1) {
            PropTree* again = nullptr;
            if (LoadPropTreeFile(saved.c_str(), &again) != Serializable::kCreated || !again) std::abort();
            walk(*again);
            delete again;
        }
        std::remove(saved.c_str());
    } else if (loaded) {
        std::abort();  // a tree only comes with kCreated
    }
    std::remove(path.c_str());
    return 0;
}
