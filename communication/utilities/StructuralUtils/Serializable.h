// Objects stored or sent whole. Every serialisable class has a fixed 128-bit
// class GUID; its serialised form is a big-endian KeyByteStream block whose
// entry 1 is that GUID (K_GUID) and whose later entries are the class's own.
//
// The class factory registry maps a GUID's text form to a create function so
// that an object of a registered class is re-created from bytes alone. It is
// filled by explicit calls: RegisterStructuralUtilsClasses() registers this
// library's classes; other subsystems (device discovery) register theirs
// with RegisterClassFactory from their own start-up code.
#pragma once

#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/StructuralUtils/KeyByteStream.h"

#include <cstdint>
#include <memory>
#include <string>

// A class identity in the layout of a Windows GUID.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    bool operator==(const Guid& other) const = default;
};
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes");

constexpr size_t kGuidTextSize = 37;  // 36 characters and the terminator

// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X": upper case, no braces.
void GuidToText(const Guid& guid, char* out);
std::string GuidToText(const Guid& guid);

class Serializable {
public:
    static constexpr uint32_t kErrWrongClass = 22;

    // Results of CreateFromBytes.
    static constexpr int kCreated = 0;
    static constexpr int kCreateNoParse = 1;
    static constexpr int kCreateNoGuid = 2;
    static constexpr int kCreateNoFactory = 6;
    static constexpr int kCreateRejected = 100;

    explicit Serializable(const Guid& classGuid);
    Serializable(const Serializable&) = delete;
    Serializable& operator=(const Serializable&) = delete;

    // Virtual operations in their fixed order; subclasses override ReadBody
    // and WriteBody only.
    virtual ~Serializable();
    virtual const ErrorInfo& GetError() const;
    virtual void GetGUID(Guid* out) const;
    // The block of the whole object; it belongs to the object's stream and
    // stays valid until the object is serialised or deserialised again or
    // destroyed. Null on failure.
    virtual const uint8_t* Serialize(uint32_t* length);
    // Reads the object from a block of its own class; 1, or 0 (error 22 for
    // another class's block).
    virtual int Deserialize(const void* block, uint32_t length);
    virtual int IsClass(const Guid* guid) const;
    virtual void Describe(std::string& out) const;
    // Reads the class's entries from the own stream, entry 2 onward. Anything
    // kept must be copied: the stream is reset after a successful read.
    virtual int ReadBody() = 0;
    // Puts the class's entries after the GUID entry. Entries may point at the
    // object's own memory, which must stay unchanged until the block is built.
    virtual int WriteBody() = 0;

    // Re-creates an object of a registered class from its block: kCreated
    // with the object; kCreateNoParse, kCreateNoGuid, kCreateNoFactory (out
    // null); kCreateRejected when the new object refused the block (the object
    // is still handed out and the caller deletes it).
    static int CreateFromBytes(const void* block, uint32_t length, Serializable** out);

protected:
    KeyByteStream* Stream() { return stream_.get(); }

    std::unique_ptr<KeyByteStream> stream_;
    ErrorInfo error_;
    Guid classGuid_;
};

using ClassCreateFunction = Serializable* (*)();

// Stores or replaces the create function of a class; false when the registry
// cannot be made.
bool RegisterClassFactory(const char* guidText, ClassCreateFunction create);
// A new object of the class, or null when the text is not registered or its
// function makes none.
Serializable* CreateByClassText(const char* guidText);

// Registers the create functions of this library's classes (PropTreeNode,
// PropTree, SimpleRelationalTable). Safe to call more than once.
void RegisterStructuralUtilsClasses();
