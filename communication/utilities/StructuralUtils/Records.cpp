/*
 * Implements field definitions, lists of them, record values and records, all written to and read
 * from KeyByteStream blocks. A FieldDef holds a name, a type code and fixed-size lower, upper and
 * default value buffers. A FieldList keeps its own copies of FieldDefs and writes each one as a
 * nested block. A Record is pointed at a FieldList and keeps one RecordValue per column,
 * converting values to and from text by the column's type. List blocks keep their entry count in
 * entry 2 and their items from entry 3 on, and every failure is recorded in error_ under the
 * "Records" unit with the source line as its position.
 */
#include "communication/utilities/StructuralUtils/Records.h"

#include <arpa/inet.h>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>

namespace {

// Unit name given with every error this file sets or chains.
const char* const kRecordsUnit = "Records";

using KBS = KeyByteStream;

// Numbers are read in the C locale whatever the environment.
locale_t CLocale() {
    // Made once on the first call and shared by later calls, so that strtof_l and strtod_l always
    // read "1.5" with a dot, whatever locale the process is in.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Zeroes the whole field, then copies the value's bytes to its start; the value must fit in
// kValueSize.
template <typename T>
void StoreValue(uint8_t* field, T value) {
    std::memset(field, 0, FieldDef::kValueSize);
    std::memcpy(field, &value, sizeof value);
}

// Copies the text without its terminator; the zeroed field supplies the end.
void StoreText(uint8_t* field, const char* text) {
    std::memset(field, 0, FieldDef::kValueSize);
    std::memcpy(field, text, std::strlen(text));
}

// Scanning as "%d" and "%u" do: leading blanks, a sign, at least one digit.
bool ScanSigned(const char* text, long long* out) {
    // Trailing characters are ignored, so "12abc" gives 12; only text with no digits at all is
    // refused.
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text) return false;
    *out = v;
    return true;
}

// strtoull accepts a minus sign and wraps the result, so "-1" scans as the largest unsigned value,
// and a UCHAR column then stores 255.
bool ScanUnsigned(const char* text, unsigned long long* out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text) return false;
    *out = v;
    return true;
}

// A valid dotted IPv4 address of exactly four parts.
bool IsDottedAddress(const char* text) {
    int parts = 0;
    bool inPart = false;
    for (const char* p = text; *p; ++p) {
        if (*p == '.') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            ++parts;
        }
    }
    return parts == 4 && inet_addr(text) != INADDR_NONE;
}

// Bytes of the value as the column type needs them; false when the value is
// shorter than one element of that type.
bool HasBytes(const RecordValue* v, uint32_t size) { return v && v->Data() && v->Length() >= size; }

// memcpy lets the value's bytes be read at any alignment; callers check HasBytes before calling
// this.
template <typename T>
T Load(const RecordValue* v) {
    T t;
    std::memcpy(&t, v->Data(), sizeof t);
    return t;
}

// Always scientific with 8 digits after the point, so 32.0 becomes "3.20000000e+01"; to_chars
// ignores the locale, and 64 bytes hold any double in this form.
std::string Scientific(double d) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 8);
    return std::string(buf, r.ptr);
}

// Takes a part's failure into the object's record, below this unit; 0.
int ChainFailure(ErrorInfo& error, const ErrorInfo& cause, int position) {
    // Returns 0 so that a failing step can end with "return ChainFailure(...)".
    error.Chain(cause, kRecordsUnit, position);
    return 0;
}

// A list block holds its entry count in entry 2 and the entries from 3 on.
bool PutEntryCount(KeyByteStream* s, uint32_t* count) { return s->PutArray(4, count, 1, 0); }

// The count is zeroed first and the length is set to the buffer's size, so a shorter entry leaves
// zeros in the rest of the count.
bool GetEntryCount(KeyByteStream* s, uint32_t* count) {
    *count = 0;
    uint32_t length = sizeof *count;
    return s->Get(2, count, &length);
}

}  // namespace

// Each constructor passes its class's GUID to Serializable to tag that class's blocks.
const Guid FieldDef::kClassGuid = {0x12033CB4, 0x985D, 0x488A, {0x91, 0xD8, 0x3F, 0xB8, 0xD4, 0x6E, 0xC4, 0xD3}};
const Guid FieldList::kClassGuid = {0x47F554B2, 0x92A5, 0x409B, {0xA2, 0x02, 0x3C, 0x30, 0xBD, 0xA2, 0x52, 0x1C}};
const Guid Record::kClassGuid = {0x2B500B8B, 0x43FB, 0x4105, {0x9D, 0x5C, 0x87, 0x22, 0x93, 0x8A, 0x65, 0xED}};

// ---------------------------------------------------------------- FieldDef

FieldDef::FieldDef() : Serializable(kClassGuid) {
    // Every buffer starts zeroed, so bytes a value does not use are written as zeros.
    std::memset(name_, 0, sizeof name_);
    std::memset(lower_, 0, sizeof lower_);
    std::memset(upper_, 0, sizeof upper_);
    std::memset(default_, 0, sizeof default_);
}

// Assign leaves index_ alone, so the copy constructor copies it separately.
FieldDef::FieldDef(const FieldDef& other) : FieldDef() {
    Assign(other);
    index_ = other.index_;
}

void FieldDef::Assign(const FieldDef& other) {
    // Guards against memcpy copying a buffer onto itself.
    if (this == &other) return;
    std::memcpy(name_, other.name_, sizeof name_);
    type_ = other.type_;
    std::memcpy(lower_, other.lower_, sizeof lower_);
    std::memcpy(upper_, other.upper_, sizeof upper_);
    std::memcpy(default_, other.default_, sizeof default_);
    editable_ = other.editable_;
}

// The zeroed buffer and the size-1 limit keep a terminator in place; longer names are cut, and a
// null name leaves the name empty.
void FieldDef::SetName(const char* name) {
    std::memset(name_, 0, sizeof name_);
    if (name) std::strncpy(name_, name, sizeof name_ - 1);
}

// The type is set even for an unknown code; in that case the buffers are zeroed and 0 is returned.
// For example, K_UINT16 gets the range 0 to 65535 with a default of 16, and K_BOOL stores 0, 1 and
// 1 as int32 values.
int FieldDef::SetTypeWithPresets(int type) {
    SetType(type);
    switch (type) {
    case KBS::K_CHAR:
        StoreValue<int8_t>(lower_, 0); StoreValue<int8_t>(upper_, 127); StoreValue<char>(default_, 'a');
        return 1;
    case KBS::K_UCHAR:
        StoreValue<uint8_t>(lower_, 0); StoreValue<uint8_t>(upper_, 255); StoreValue<uint8_t>(default_, 0);
        return 1;
    case KBS::K_INT16:
        StoreValue<int16_t>(lower_, 0); StoreValue<int16_t>(upper_, 32767); StoreValue<int16_t>(default_, 8);
        return 1;
    case KBS::K_UINT16:
        StoreValue<uint16_t>(lower_, 0); StoreValue<uint16_t>(upper_, 65535); StoreValue<uint16_t>(default_, 16);
        return 1;
    case KBS::K_INT32:
        StoreValue<int32_t>(lower_, 0); StoreValue<int32_t>(upper_, 65535); StoreValue<int32_t>(default_, 16);
        return 1;
    case KBS::K_UINT32:
        StoreValue<uint32_t>(lower_, 0); StoreValue<uint32_t>(upper_, 131071); StoreValue<uint32_t>(default_, 32);
        return 1;
    case KBS::K_BOOL:
        StoreValue<int32_t>(lower_, 0); StoreValue<int32_t>(upper_, 1); StoreValue<int32_t>(default_, 1);
        return 1;
    case KBS::K_F32:
        StoreValue<float>(lower_, 0.0f); StoreValue<float>(upper_, 65535.0f); StoreValue<float>(default_, 32.0f);
        return 1;
    case KBS::K_F64:
        StoreValue<double>(lower_, 0.0); StoreValue<double>(upper_, 65535.0); StoreValue<double>(default_, 64.0);
        return 1;
    case KBS::K_STRING:
    case KBS::K_NETMASK:
        // Both text types get the one-space text for all three values.
        StoreText(lower_, " "); StoreText(upper_, " "); StoreText(default_, " ");
        return 1;
    default:
        std::memset(lower_, 0, sizeof lower_);
        std::memset(upper_, 0, sizeof upper_);
        std::memset(default_, 0, sizeof default_);
        return 0;
    }
}

// The six entries go out as name (its length counts the terminator), type, lower, upper, default
// and editable; ReadBody reads them back as entries 2 to 7 in this order, so the two must change
// together.
int FieldDef::WriteBody() {
    KeyByteStream* s = Stream();
    uint32_t nameLength = static_cast<uint32_t>(std::strlen(name_)) + 1;
    if (!s->PutArray(1, name_, nameLength, 1) || !s->PutArray(2, &type_, 1, 0) || !s->PutArray(8, lower_, 1, 0) ||
        !s->PutArray(8, upper_, 1, 0) || !s->PutArray(8, default_, 1, 0) || !s->PutArray(1, &editable_, 1, 0))
        return ChainFailure(error_, s->GetError(), __LINE__);
    return 1;
}

// Members are written only after all six entries have been read, so a failure leaves the FieldDef
// as it was.
int FieldDef::ReadBody() {
    KeyByteStream* s = Stream();
    // Every entry is read into a zeroed buffer of the field's size, so an entry
    // longer than its field is refused and a shorter one leaves zeros.
    char name[kNameSize] = {};
    uint16_t type = 0;
    uint8_t lower[kValueSize] = {}, upper[kValueSize] = {}, def[kValueSize] = {};
    uint8_t editable = 0;
    struct Slot {
        void* buffer;
        uint32_t size;
    } slots[] = {{name, sizeof name}, {&type, sizeof type}, {lower, sizeof lower},
                 {upper, sizeof upper}, {def, sizeof def}, {&editable, sizeof editable}};
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t length = slots[i].size;
        // Get is given each buffer's size as the largest length it may fill.
        if (!s->Get(2 + i, slots[i].buffer, &length)) return ChainFailure(error_, s->GetError(), __LINE__);
    }
    // Forces a terminator when the name entry filled the whole buffer.
    name[kNameSize - 1] = '\0';
    std::memcpy(name_, name, sizeof name_);
    type_ = type;
    std::memcpy(lower_, lower, sizeof lower_);
    std::memcpy(upper_, upper, sizeof upper_);
    std::memcpy(default_, def, sizeof default_);
    editable_ = editable;
    return 1;
}

// --------------------------------------------------------------- FieldList

FieldList::FieldList() : Serializable(kClassGuid) {}

// Unlike the const overload below, this one records a missing field in the list's error.
FieldDef* FieldList::GetField(uint32_t index) {
    if (index >= fields_.size()) {
        error_.Set(records::kErrNoSuchField, kRecordsUnit, __LINE__);
        return nullptr;
    }
    return fields_[index].get();
}

const FieldDef* FieldList::GetField(uint32_t index) const {
    // Does not set an error; Record callers report the missing column in their own error.
    return index < fields_.size() ? fields_[index].get() : nullptr;
}

// The first field with the name wins. Its position is stored with SetIndex, which is how
// Record::GetValueByName and SetValueByName find the value column through GetIndex. A null name is
// reported as a missing field.
FieldDef* FieldList::GetFieldByName(const char* name) {
    for (size_t i = 0; name && i < fields_.size(); ++i) {
        if (std::strcmp(fields_[i]->GetName(), name) == 0) {
            fields_[i]->SetIndex(static_cast<int32_t>(i));
            return fields_[i].get();
        }
    }
    error_.Set(records::kErrNoSuchField, kRecordsUnit, __LINE__);
    return nullptr;
}

// Stores a copy, including the index, so the caller keeps ownership of the argument; a failed
// allocation is reported as kErrArgument.
int FieldList::AddField(const FieldDef* field) {
    if (!field) {
        error_.Set(records::kErrArgument, kRecordsUnit, __LINE__);
        return 0;
    }
    try {
        fields_.push_back(std::make_unique<FieldDef>(*field));
    } catch (const std::bad_alloc&) {
        error_.Set(records::kErrArgument, kRecordsUnit, __LINE__);
        return 0;
    }
    return 1;
}

// Later fields move down by one. A Record using this list still holds a value for the removed
// column until its own RemoveValue is called.
int FieldList::RemoveField(uint32_t index) {
    if (index >= fields_.size()) {
        error_.Set(records::kErrNoSuchField, kRecordsUnit, __LINE__);
        return 0;
    }
    fields_.erase(fields_.begin() + index);
    return 1;
}

int FieldList::SetFieldType(int type, uint32_t index) {
    FieldDef* f = GetField(index);
    return f ? f->SetTypeWithPresets(type) : 0;
}

// Only this list's fields are compared, and the other list may be longer: {INT32} against {INT32,
// F64} is true, while the reverse is false.
bool FieldList::SameTypes(const FieldList* other) const {
    if (!other || other->fields_.size() < fields_.size()) return false;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (!fields_[i]->SameType(*other->fields_[i])) return false;
    return true;
}

void FieldList::Clear() { fields_.clear(); }

// On a failure the list is left holding the fields copied so far.
int FieldList::Assign(const FieldList& other) {
    if (this == &other) return 1;
    Clear();
    for (const auto& f : other.fields_)
        if (!AddField(f.get())) return 0;
    return 1;
}

int FieldList::WriteBody() {
    KeyByteStream* s = Stream();
    writeCount_ = GetCount();
    if (!PutEntryCount(s, &writeCount_)) return ChainFailure(error_, s->GetError(), __LINE__);
    for (auto& f : fields_) {
        uint32_t length = 0;
        // Each field is written as its own whole serialized block and stored as one nested entry.
        const uint8_t* block = f->Serialize(&length);
        if (!block) return ChainFailure(error_, f->GetError(), __LINE__);
        if (!s->PutArray(1, block, length, 1)) return ChainFailure(error_, s->GetError(), __LINE__);
    }
    return 1;
}

// The list is cleared first. Each entry from 3 on is read into a temporary FieldDef and then
// copied in, so a failure partway leaves the fields read so far.
int FieldList::ReadBody() {
    KeyByteStream* s = Stream();
    Clear();
    uint32_t count = 0;
    if (!GetEntryCount(s, &count)) return ChainFailure(error_, s->GetError(), __LINE__);
    // The count is trusted only as far as the entries go: nothing is sized by it.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entryLength = 0;
        const uint8_t* block = s->Entry(3 + i, nullptr, &entryLength);
        if (!block) return ChainFailure(error_, s->GetError(), __LINE__);
        FieldDef field;
        if (!field.Deserialize(block, entryLength)) return ChainFailure(error_, field.GetError(), __LINE__);
        if (!AddField(&field)) return 0;
    }
    return 1;
}

// ------------------------------------------------------------- RecordValue

RecordValue::RecordValue(void* data, uint32_t length, bool owned) : data_(data), length_(length), owned_(owned) {}

RecordValue::~RecordValue() { Clear(); }

// Frees the data only when it is owned; borrowed data is just let go.
void RecordValue::Clear() {
    if (owned_) std::free(data_);
    data_ = nullptr;
    length_ = 0;
    owned_ = false;
}

// The copy is made before Clear, so the data may point into this value's own buffer. A length of 0
// gives null, unowned data, and a failed malloc leaves the old value in place.
int RecordValue::SetCopy(const void* data, uint32_t length) {
    void* copy = nullptr;
    if (length) {
        copy = std::malloc(length);
        if (!copy) return 0;
        std::memcpy(copy, data, length);
    }
    Clear();
    data_ = copy;
    length_ = length;
    owned_ = copy != nullptr;
    return 1;
}

// These defaults are not the FieldDef presets. CHAR and UCHAR get one 'a' byte, STRING gets the 12
// bytes of "RecordValue" with its terminator, and NETMASK gets 16 bytes. An unknown type empties
// the value and still returns 1.
int RecordValue::SetDefault(int type) {
    switch (type) {
    case KBS::K_CHAR:
    case KBS::K_UCHAR: {
        const char a = 'a';
        return SetCopy(&a, 1);
    }
    case KBS::K_INT16:
    case KBS::K_UINT16: {
        const uint16_t zero = 0;
        return SetCopy(&zero, sizeof zero);
    }
    case KBS::K_INT32:
    case KBS::K_UINT32:
    case KBS::K_F32: {
        const uint32_t zero = 0;
        return SetCopy(&zero, sizeof zero);
    }
    case KBS::K_BOOL: {
        const int32_t one = 1;
        return SetCopy(&one, sizeof one);
    }
    case KBS::K_F64: {
        const double zero = 0.0;
        return SetCopy(&zero, sizeof zero);
    }
    case KBS::K_STRING:
        return SetCopy("RecordValue", 12);
    case KBS::K_NETMASK:
        return SetCopy("100.100.100.100", 16);
    case KBS::K_KEYBYTESTREAM: {
        // A nested stream column: 64 zero bytes, the size its values take.
        const uint8_t zeros[64] = {};
        return SetCopy(zeros, sizeof zeros);
    }
    default:
        Clear();
        return 1;
    }
}

// ------------------------------------------------------------------ Record

Record::Record(FieldList* fields) : Serializable(kClassGuid), fields_(nullptr) { SetFields(fields); }

Record::~Record() = default;

// Sets the error and returns 0, so callers can return its result directly.
int Record::Fail(uint32_t code, int position) {
    error_.Set(code, kRecordsUnit, position);
    return 0;
}

// Drops all values and makes one default value per field of the new list, typed by that field; a
// null list leaves the record empty.
void Record::SetFields(FieldList* fields) {
    ClearValues();
    fields_ = fields;
    if (!fields_) return;
    for (uint32_t i = 0; i < fields_->GetCount(); ++i) {
        auto v = std::make_unique<RecordValue>();
        v->SetDefault(fields_->GetField(i)->GetType());
        values_.push_back(std::move(v));
    }
}

RecordValue* Record::GetValue(uint32_t index) {
    if (index >= values_.size()) {
        Fail(records::kErrNoSuchValue, __LINE__);
        return nullptr;
    }
    return values_[index].get();
}

RecordValue* Record::GetValueByName(const char* name) {
    // Relies on GetFieldByName having just stored the field's position.
    FieldDef* f = fields_ ? fields_->GetFieldByName(name) : nullptr;
    if (!f) {
        Fail(records::kErrNoSuchField, __LINE__);
        return nullptr;
    }
    return GetValue(static_cast<uint32_t>(f->GetIndex()));
}

// The column must exist both in the field list and among the values. The new value points at the
// same data with the same ownership flag, and the argument's Release is called only after that
// allocation succeeds, so a failure leaves the argument untouched.
int Record::SetValue(uint32_t column, RecordValue* value) {
    if (!value) return Fail(records::kErrArgument, __LINE__);
    if (!fields_ || column >= fields_->GetCount()) return Fail(records::kErrNoSuchField, __LINE__);
    if (column >= values_.size()) return Fail(records::kErrNoSuchValue, __LINE__);
    std::unique_ptr<RecordValue> taken(new (std::nothrow) RecordValue(value->Data(), value->Length(), value->IsOwned()));
    if (!taken) return Fail(records::kErrArgument, __LINE__);
    value->Release();
    values_[column] = std::move(taken);
    return 1;
}

int Record::SetValueByName(const char* name, RecordValue* value) {
    FieldDef* f = fields_ ? fields_->GetFieldByName(name) : nullptr;
    if (!f) return Fail(records::kErrNoSuchField, __LINE__);
    return SetValue(static_cast<uint32_t>(f->GetIndex()), value);
}

// The column's type, or -1 with error 33 when there is no such column.
int Record::ColumnType(uint32_t column) {
    // Uses the const GetField so that a missing column is recorded in this record's error rather
    // than the list's.
    const FieldDef* f = fields_ ? static_cast<const FieldList*>(fields_)->GetField(column) : nullptr;
    if (!f) {
        Fail(records::kErrNoSuchField, __LINE__);
        return -1;
    }
    return f->GetType();
}

// Parses the text into at most 8 bytes by column type and then copies them into the value, so any
// refusal leaves the old value. The text is not const because BOOL upper-cases it in place.
// Numbers are narrowed by casting: a UCHAR "300" stores 44, and an INT16 "-1" stores 0xFFFF.
int Record::SetValueFromText(char* text, uint32_t column) {
    int type = ColumnType(column);
    if (type < 0) return 0;
    if (column >= values_.size()) return Fail(records::kErrNoSuchValue, __LINE__);
    if (!text) return Fail(records::kErrNoTextForm, __LINE__);
    uint8_t bytes[8];
    const void* data = bytes;
    uint32_t length = 0;
    long long s = 0;
    unsigned long long u = 0;
    switch (type) {
    case KBS::K_CHAR:
        // Only the first byte is taken, so an empty text stores a zero byte.
        bytes[0] = static_cast<uint8_t>(text[0]);
        length = 1;
        break;
    case KBS::K_UCHAR:
        if (!ScanUnsigned(text, &u)) return Fail(records::kErrNoTextForm, __LINE__);
        bytes[0] = static_cast<uint8_t>(u);
        length = 1;
        break;
    case KBS::K_INT16:
    case KBS::K_UINT16: {
        uint16_t v;
        if (type == KBS::K_INT16) {
            if (!ScanSigned(text, &s)) return Fail(records::kErrNoTextForm, __LINE__);
            v = static_cast<uint16_t>(s);
        } else {
            if (!ScanUnsigned(text, &u)) return Fail(records::kErrNoTextForm, __LINE__);
            v = static_cast<uint16_t>(u);
        }
        std::memcpy(bytes, &v, sizeof v);
        length = sizeof v;
        break;
    }
    case KBS::K_INT32:
    case KBS::K_UINT32: {
        uint32_t v;
        if (type == KBS::K_INT32) {
            if (!ScanSigned(text, &s)) return Fail(records::kErrNoTextForm, __LINE__);
            v = static_cast<uint32_t>(static_cast<int32_t>(s));
        } else {
            if (!ScanUnsigned(text, &u)) return Fail(records::kErrNoTextForm, __LINE__);
            v = static_cast<uint32_t>(u);
        }
        std::memcpy(bytes, &v, sizeof v);
        length = sizeof v;
        break;
    }
    case KBS::K_BOOL: {
        // Upper-casing lets "true" and "False" through, and it changes the caller's text.
        for (char* p = text; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        int32_t v;
        if (std::strcmp(text, "TRUE") == 0) v = 1;
        else if (std::strcmp(text, "FALSE") == 0) v = 0;
        else return Fail(records::kErrNoTextForm, __LINE__);
        std::memcpy(bytes, &v, sizeof v);
        length = sizeof v;
        break;
    }
    case KBS::K_F32:
    case KBS::K_F64: {
        char* end = nullptr;
        if (type == KBS::K_F32) {
            float f = strtof_l(text, &end, CLocale());
            std::memcpy(bytes, &f, sizeof f);
            length = sizeof f;
        } else {
            double d = strtod_l(text, &end, CLocale());
            std::memcpy(bytes, &d, sizeof d);
            length = sizeof d;
        }
        // A float with no digits is refused here, after the bytes were filled; nothing has been
        // copied into the value yet.
        if (end == text) return Fail(records::kErrNoTextForm, __LINE__);
        break;
    }
    case KBS::K_STRING:
        if (!*text) return Fail(records::kErrNoTextForm, __LINE__);
        data = text;
        // The stored length counts the terminator, and an empty string is refused above.
        length = static_cast<uint32_t>(std::strlen(text)) + 1;
        break;
    case KBS::K_NETMASK:
        if (!IsDottedAddress(text)) return Fail(records::kErrNoTextForm, __LINE__);
        data = text;
        length = static_cast<uint32_t>(std::strlen(text)) + 1;
        break;
    default:
        return Fail(records::kErrNoTextForm, __LINE__);
    }
    if (!values_[column]->SetCopy(data, length)) return Fail(records::kErrArgument, __LINE__);
    return 1;
}

// Writes the value's text form by column type. On failure out is left unchanged.
int Record::GetValueAsText(std::string& out, uint32_t column) {
    int type = ColumnType(column);
    if (type < 0) return 0;
    if (column >= values_.size()) return Fail(records::kErrNoSuchValue, __LINE__);
    const RecordValue* v = values_[column].get();
    // A value shorter than its type (read from a block whose types were
    // never checked) has no text form.
    auto need = [&](uint32_t size) { return HasBytes(v, size); };
    switch (type) {
    case KBS::K_CHAR:
        if (!need(1)) break;
        out.assign(1, Load<char>(v));
        // A zero CHAR reads as an empty string, the inverse of SetValueFromText with empty text.
        if (out[0] == '\0') out.clear();
        return 1;
    case KBS::K_UCHAR:
        if (!need(1)) break;
        out = std::to_string(static_cast<int>(Load<uint8_t>(v)));
        return 1;
    case KBS::K_INT16:
        if (!need(2)) break;
        out = std::to_string(static_cast<int>(Load<int16_t>(v)));
        return 1;
    case KBS::K_UINT16:
        if (!need(2)) break;
        out = std::to_string(static_cast<int>(Load<uint16_t>(v)));
        return 1;
    case KBS::K_INT32:
        if (!need(4)) break;
        out = std::to_string(Load<int32_t>(v));
        return 1;
    case KBS::K_UINT32:
        if (!need(4)) break;
        out = std::to_string(Load<uint32_t>(v));
        return 1;
    case KBS::K_BOOL:
        if (!need(4)) break;
        out = Load<int32_t>(v) ? "TRUE" : "FALSE";
        return 1;
    case KBS::K_F32:
        if (!need(4)) break;
        // The float is widened to double and printed the same way as F64.
        out = Scientific(Load<float>(v));
        return 1;
    case KBS::K_F64:
        if (!need(8)) break;
        out = Scientific(Load<double>(v));
        return 1;
    case KBS::K_STRING:
    case KBS::K_NETMASK: {
        if (!need(1)) break;
        const char* p = static_cast<const char*>(v->Data());
        // strnlen bounds the copy by the value's length, so a string without a terminator is still
        // read safely.
        out.assign(p, strnlen(p, v->Length()));
        return 1;
    }
    default:
        break;
    }
    return Fail(records::kErrNoTextForm, __LINE__);
}

// Only the value list shrinks; the field list is not changed.
int Record::RemoveValue(uint32_t index) {
    if (index >= values_.size()) return Fail(records::kErrNoSuchValue, __LINE__);
    values_.erase(values_.begin() + index);
    return 1;
}

void Record::ClearValues() { values_.clear(); }

// Copies data only for the columns both records have, without checking types; this record's extra
// values are kept, and every copy is owned.
void Record::Assign(const Record& other) {
    if (this == &other) return;
    size_t n = std::min(values_.size(), other.values_.size());
    for (size_t i = 0; i < n; ++i) {
        const RecordValue* src = other.values_[i].get();
        values_[i]->SetCopy(src->Data(), src->Length());
    }
}

// Each value becomes one entry keyed by the low byte of its column's type. A value without a
// field, or one that is null or empty, stops the write with kErrArgument.
int Record::WriteBody() {
    KeyByteStream* s = Stream();
    writeCount_ = GetValueCount();
    if (!PutEntryCount(s, &writeCount_)) return ChainFailure(error_, s->GetError(), __LINE__);
    for (uint32_t i = 0; i < writeCount_; ++i) {
        const RecordValue* v = values_[i].get();
        const FieldDef* f = fields_ ? static_cast<const FieldList*>(fields_)->GetField(i) : nullptr;
        if (!f || !v->Data() || v->Length() == 0) return Fail(records::kErrArgument, __LINE__);
        if (!s->Put(f->GetType() & 0xFF, v->Data(), v->Length()))
            return ChainFailure(error_, s->GetError(), __LINE__);
    }
    return 1;
}

// Entries are copied raw and their types are never checked against the fields, which is why
// GetValueAsText checks lengths first.
int Record::ReadBody() {
    KeyByteStream* s = Stream();
    ClearValues();
    uint32_t count = 0;
    if (!GetEntryCount(s, &count)) return ChainFailure(error_, s->GetError(), __LINE__);
    // Values are added entry by entry; a count beyond the entries ends at the
    // first missing one.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entryLength = 0;
        const uint8_t* data = s->Entry(3 + i, nullptr, &entryLength);
        if (!data) return ChainFailure(error_, s->GetError(), __LINE__);
        auto v = std::make_unique<RecordValue>();
        if (!v->SetCopy(data, entryLength)) return Fail(records::kErrArgument, __LINE__);
        values_.push_back(std::move(v));
    }
    return 1;
}
