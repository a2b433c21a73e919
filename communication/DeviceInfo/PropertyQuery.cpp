/*
 * Helpers shared by the property-tree device classes. They hold a process-wide request timeout and
 * a connection counter in atomics, and build own queue names from the program's file name and
 * process id. They also open a KVX_PM_PTDI connection that can fetch the device's tree into the
 * record, and read a serial from the device's tree.
 */
#include "communication/DeviceInfo/PropertyQuery.h"

#include <unistd.h>

#include <atomic>
#include <memory>

#include "communication/DeviceInfo/DeviceInfo.h"
#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/utilities/OSUtils.h"

namespace devquery {

namespace {

const char* const kPropertyQueryUnit = "PropertyQuery.cpp";
std::atomic<double> gTimeout{5.0};
std::atomic<unsigned> gConnections{0};

}  // namespace

// A zero or negative value restores the 5-second default.
void SetRequestTimeout(double seconds) { gTimeout = seconds > 0 ? seconds : 5.0; }
double RequestTimeout() { return gTimeout.load(); }

std::string OwnQueuePrefix() {
    char path[4096] = {};
    OSUTModulePath(path, sizeof path, 0);
    const char* name = OSUTFileName(path);
    // Example "prog//1234:". Without a file name, "devcensus" stands in as the program part.
    return std::string(name ? name : "devcensus") + "//" + std::to_string(getpid()) + ":";
}

std::string OwnQueueName() {
    const std::string prefix = OwnQueuePrefix();
    std::string name = prefix.substr(0, prefix.size() - 1);
    // The counter is read and increased in one step: the first call gives "prog//1234", the second
    // "prog//1234.1".
    const unsigned n = gConnections++;
    if (n) {
        name += '.';
        name += std::to_string(n);
    }
    return name;
}

bool IsOwnQueue(const std::string& name) {
    const std::string prefix = OwnQueuePrefix();
    const std::string base = prefix.substr(0, prefix.size() - 1);
    return name == base || name.rfind(base + ".", 0) == 0;
}

PropertyDI* OpenPropertyDevice(DeviceInfo& record, PropertyDI::Options options, int fetchRequested) {
    auto link = std::make_unique<KVX_PM_PTDI>();
    link->SetRequestTimeout(RequestTimeout());
    // A cached tree that the connection refuses only chains an error; the open still goes ahead.
    if (record.TreeCached() && !link->SetTree(&record.Tree())) record.Error().Chain(link->GetError(), kPropertyQueryUnit, __LINE__);
    const bool fetch = !record.TreeCached() && fetchRequested;
    // The 't' option asks for the tree: "synch" when an 'i' option is given, otherwise empty.
    if (fetch) options['t'] = options.count('i') ? "synch" : "";
    if (!link->Open(options)) {
        record.Error().Chain(link->GetError(), kPropertyQueryUnit, __LINE__);
        return nullptr;
    }
    if (fetch) {
        uint32_t length = 0;
        const uint8_t* bytes = link->GetTree() ? link->GetTree()->Serialize(&length) : nullptr;
        // The tree is copied by serialising and deserialising it. On failure the connection is
        // destroyed with link, and the result is null.
        if (!bytes || !record.Tree().Deserialize(bytes, length)) {
            record.Error().Chain(bytes ? record.Tree().GetError() : link->GetError(), kPropertyQueryUnit, __LINE__);
            return nullptr;
        }
        record.SetTreeCached(1);
    }
    return link.release();
}

int ReadSerial(DeviceInfo& record, PropertyDI* link, const char* root) {
    // Takes the connection over at once, so it is destroyed on failure as well as on success.
    std::unique_ptr<PropertyDI> owned(link);
    PropTreeNode* node = link->GetNode(root, 1);
    Record* first = node ? node->GetTable()->GetRecord(0) : nullptr;
    std::string text;
    if (!first || !first->GetValue(0) || !first->GetValueAsText(text, 0)) {
        record.Error().Chain(link->GetError(), kPropertyQueryUnit, __LINE__);
        return 0;
    }
    record.SetSerial(text.c_str());
    return 1;
}

}  // namespace devquery
