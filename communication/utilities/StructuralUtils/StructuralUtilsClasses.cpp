// Registration of this library's serialisable classes with the class factory.
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "communication/utilities/StructuralUtils/Serializable.h"
#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"

#include <new>

namespace {

// Each factory uses nothrow new, so a failed allocation gives the class factory a null pointer
// instead of throwing.
Serializable* CreatePropTreeNode() { return new (std::nothrow) PropTreeNode(); }
Serializable* CreatePropTree() { return new (std::nothrow) PropTree(1); }
Serializable* CreateSimpleRelationalTable() { return new (std::nothrow) SimpleRelationalTable(); }

}  // namespace

// Registers the three factories under the text form of each class GUID. Anything that re-creates
// objects from bytes, such as the fuzz target and the tree-file tests, calls this first.
void RegisterStructuralUtilsClasses() {
    RegisterClassFactory(GuidToText(PropTreeNode::kClassGuid).c_str(), CreatePropTreeNode);
    RegisterClassFactory(GuidToText(PropTree::kClassGuid).c_str(), CreatePropTree);
    RegisterClassFactory(GuidToText(SimpleRelationalTable::kClassGuid).c_str(), CreateSimpleRelationalTable);
}
