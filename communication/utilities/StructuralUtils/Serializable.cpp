/*
 * Implements the Serializable base and the class factory registry. Serialize resets the object's
 * KeyByteStream, puts the class GUID as entry 1 and lets the subclass's WriteBody add the rest.
 * Deserialize parses a block, checks entry 1 against the class GUID, then calls ReadBody and
 * resets the stream. CreateFromBytes joins these to the registry: it reads the GUID from a block,
 * looks up a create function by the GUID's text and lets the new object deserialise the same
 * block.
 */
#include "communication/utilities/StructuralUtils/Serializable.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace {

const char* const kSerializableUnit = "Serializable";

const char* const kNoDescription = "virtual overload does not exist for this object!";

// The process-wide class factory registry, made on first use.
struct ClassFactoryRegistry {
    std::mutex lock;
    std::map<std::string, ClassCreateFunction> creators;
};

// A function-local static, so the registry is built on the first call, C++ makes that first
// construction thread-safe, and the returned pointer is never null.
ClassFactoryRegistry* Registry() {
    static ClassFactoryRegistry registry;
    return &registry;
}

// Entry 1 of a parsed stream as a GUID; false unless it is exactly 16 bytes.
bool ReadGuidEntry(KeyByteStream& stream, Guid* guid) {
    uint8_t bytes[sizeof(Guid)];
    // The length goes in as the buffer's capacity and comes back as the entry's size; any size but
    // 16 rejects the entry.
    uint32_t length = sizeof bytes;
    if (!stream.Get(1, bytes, &length) || length != sizeof bytes) return false;
    std::memcpy(guid, bytes, sizeof bytes);
    return true;
}

}  // namespace

void GuidToText(const Guid& g, char* out) {
    std::snprintf(out, kGuidTextSize, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(g.data1), static_cast<unsigned>(g.data2), static_cast<unsigned>(g.data3),
                  g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
}

std::string GuidToText(const Guid& guid) {
    char text[kGuidTextSize];
    GuidToText(guid, text);
    return text;
}

Serializable::Serializable(const Guid& classGuid)
    : stream_(new (std::nothrow) KeyByteStream(1)), classGuid_(classGuid) {
    // Error 1 when the stream could not be allocated; Serialize and Deserialize then fail at once
    // with that code.
    error_.Set(stream_ ? 0 : 1, kSerializableUnit, __LINE__);
}

Serializable::~Serializable() = default;

const ErrorInfo& Serializable::GetError() const { return error_; }

void Serializable::GetGUID(Guid* out) const {
    if (out) *out = classGuid_;
}

const uint8_t* Serializable::Serialize(uint32_t* length) {
    if (!stream_) {
        error_.Set(1, kSerializableUnit, __LINE__);
        return nullptr;
    }
    // Earlier entries are dropped so that the GUID becomes entry 1 and WriteBody's entries follow
    // from entry 2.
    stream_->Reset();
    if (!stream_->Put(KeyByteStream::K_GUID, &classGuid_, sizeof classGuid_)) {
        error_.Chain(stream_->GetError(), kSerializableUnit, __LINE__);
        return nullptr;
    }
    if (!WriteBody()) return nullptr;
    const uint8_t* block = stream_->GetBytes(length);
    if (!block) error_.Chain(stream_->GetError(), kSerializableUnit, __LINE__);
    return block;
}

int Serializable::Deserialize(const void* block, uint32_t length) {
    if (!stream_) {
        error_.Set(1, kSerializableUnit, __LINE__);
        return 0;
    }
    if (!stream_->SetBytes(block, length)) {
        error_.Chain(stream_->GetError(), kSerializableUnit, __LINE__);
        return 0;
    }
    Guid guid;
    // A block of another class, or one without a 16-byte GUID entry, is refused with error 22
    // before ReadBody sees it.
    if (!ReadGuidEntry(*stream_, &guid) || !(guid == classGuid_)) {
        stream_->Reset();
        error_.Set(kErrWrongClass, kSerializableUnit, __LINE__);
        return 0;
    }
    if (!ReadBody()) return 0;
    // Only a successful read resets the stream, which is why ReadBody must copy what it keeps;
    // after a failed ReadBody the parsed entries remain.
    stream_->Reset();
    return 1;
}

int Serializable::IsClass(const Guid* guid) const { return guid && *guid == classGuid_ ? 1 : 0; }

void Serializable::Describe(std::string& out) const { out = GuidToText(classGuid_) + kNoDescription; }

int Serializable::CreateFromBytes(const void* block, uint32_t length, Serializable** out) {
    if (out) *out = nullptr;
    // This local stream only reads the GUID; the new object parses the whole block again with its
    // own stream.
    KeyByteStream stream(1);
    if (!stream.SetBytes(block, length)) return kCreateNoParse;
    Guid guid;
    if (!ReadGuidEntry(stream, &guid)) return kCreateNoGuid;
    Serializable* object = CreateByClassText(GuidToText(guid).c_str());
    if (!object) return kCreateNoFactory;
    if (out) *out = object;
    int ok = object->Deserialize(block, length);
    // With no out pointer the object only serves to report the result and is freed here.
    if (!out) delete object;
    return ok ? kCreated : kCreateRejected;
}

bool RegisterClassFactory(const char* guidText, ClassCreateFunction create) {
    ClassFactoryRegistry* registry = Registry();
    if (!registry || !guidText) return false;
    std::lock_guard<std::mutex> guard(registry->lock);
    try {
        // Stores or replaces the function; a failed map insertion throws bad_alloc, which is
        // reported as false.
        registry->creators[guidText] = create;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Serializable* CreateByClassText(const char* guidText) {
    ClassFactoryRegistry* registry = Registry();
    if (!registry || !guidText) return nullptr;
    ClassCreateFunction create = nullptr;
    {
        std::lock_guard<std::mutex> guard(registry->lock);
        auto it = registry->creators.find(guidText);
        if (it == registry->creators.end()) return nullptr;
        create = it->second;
    }
    // The create function runs after the guard is released, so it may itself use the registry
    // without blocking on the non-recursive mutex.
    return create ? create() : nullptr;
}
