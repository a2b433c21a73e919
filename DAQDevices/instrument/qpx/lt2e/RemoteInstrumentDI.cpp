/*
 * Builds and runs function calls on a remote property-tree device. Argument values become byte
 * vectors. runFunction copies the named function node, writes those bytes into its first record,
 * runs it over the link and reads each record of the Execution Results node back as bytes. Open
 * must succeed first, because it locates the results node kept in results_, which runFunction
 * looks up again after each call that wants results. The tree is touched only under the recursive
 * tree lock, which is released while the call itself runs.
 */
#include "DAQDevices/instrument/qpx/lt2e/RemoteInstrumentDI.h"

#include <cstring>
#include <mutex>

#include "communication/utilities/StructuralUtils/PropTree.h"
#include "communication/utilities/StructuralUtils/Records.h"
#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"

namespace {
const char* const kRemoteInstrumentDIUnit = "lumetra2e";
// The node holding a function's results, one record per result value.
const char* const kResults = "Execution Results";
// Error codes recorded here.
constexpr uint32_t kErrNoResults = 28;
constexpr uint32_t kErrNoNode = 21;
constexpr uint32_t kErrArguments = 2;
}  // namespace

// The value's bytes in host order: two for u16, four for u32.
RemoteInstrumentDI::Argument RemoteInstrumentDI::Argument::u16(uint16_t v) {
    Argument a;
    a.bytes.resize(sizeof v);
    std::memcpy(a.bytes.data(), &v, sizeof v);
    return a;
}

RemoteInstrumentDI::Argument RemoteInstrumentDI::Argument::u32(uint32_t v) {
    Argument a;
    a.bytes.resize(sizeof v);
    std::memcpy(a.bytes.data(), &v, sizeof v);
    return a;
}

// Text is sent with its terminating zero; a null pointer, like an empty string, becomes a single
// zero byte.
RemoteInstrumentDI::Argument RemoteInstrumentDI::Argument::text(const char* s) {
    Argument a;
    const size_t n = s ? std::strlen(s) : 0;
    a.bytes.assign(s ? s : "", (s ? s : "") + n);
    a.bytes.push_back(0);
    return a;
}

int RemoteInstrumentDI::Open(const Options& options) {
    // Cleared first so a failed open leaves results() null.
    results_ = nullptr;
    const int result = KVX_PM_PTDI::Open(options);
    if (!result) {
        ChainError(GetError(), kRemoteInstrumentDIUnit, __LINE__);
        return result;
    }
    std::lock_guard<std::recursive_mutex> guard(TreeLock());
    // Without a tree or without the results node, Open returns 0 even though the link itself
    // opened.
    results_ = GetTree() ? GetTree()->FindNode(kResults) : nullptr;
    if (!results_) {
        SetError(kErrNoResults, kRemoteInstrumentDIUnit, __LINE__);
        return 0;
    }
    return result;
}

bool RemoteInstrumentDI::runFunction(const char* name, const std::vector<Argument>& args,
                                     std::vector<std::vector<uint8_t>>* out, const char* unit, int line) {
    // The call runs on a local copy of the function node, so argument values are never written
    // into the tree's own node.
    PropTreeNode call;
    {
        std::lock_guard<std::recursive_mutex> guard(TreeLock());
        PropTreeNode* function = GetTree() ? GetTree()->FindNode(name) : nullptr;
        if (!function) {
            SetError(kErrNoNode, unit, line);
            return false;
        }
        if (!call.Assign(*function)) {
            SetError(kErrArguments, unit, line);
            return false;
        }
    }
    // Arguments fill values 0, 1 and so on of record 0, in order. More arguments than values is an
    // error; fewer leave the rest as the copy had them.
    if (!args.empty()) {
        Record* record = call.GetTable()->GetRecord(0);
        if (!record || record->GetValueCount() < args.size()) {
            SetError(kErrArguments, unit, line);
            return false;
        }
        for (size_t i = 0; i < args.size(); ++i) {
            RecordValue value;
            if (!value.SetCopy(args[i].bytes.data(), static_cast<uint32_t>(args[i].bytes.size())) ||
                !record->SetValue(static_cast<uint32_t>(i), &value)) {
                SetError(kErrArguments, unit, line);
                return false;
            }
        }
    }
    // The tree lock is not held during the round trip. The link's error is chained with the
    // caller's unit and line.
    if (!ExecNode(&call)) {
        ChainError(GetError(), unit, line);
        return false;
    }
    if (!out) return true;
    // out is cleared before reading, but if a later record is bad, the entries already copied stay
    // in out.
    out->clear();
    std::lock_guard<std::recursive_mutex> guard(TreeLock());
    // The results node is looked up again: the link may have replaced it.
    results_ = GetTree() ? GetTree()->FindNode(kResults) : nullptr;
    if (!results_) {
        SetError(kErrNoResults, unit, line);
        return false;
    }
    SimpleRelationalTable* table = results_->GetTable();
    const uint32_t count = table->GetRecordCount();
    // Each record contributes its first value's bytes; a missing record, value or data pointer
    // fails the whole read.
    for (uint32_t i = 0; i < count; ++i) {
        Record* record = table->GetRecord(i);
        RecordValue* value = record ? record->GetValue(0) : nullptr;
        if (!value || !value->Data()) {
            SetError(kErrNoResults, unit, line);
            return false;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(value->Data());
        out->emplace_back(bytes, bytes + value->Length());
    }
    return true;
}
