// Typed tables of property-tree nodes: FieldDef describes one column, a
// FieldList is a table's ordered columns and a Record one row of
// RecordValues. Values are raw bytes in the layout of their KeyByteStream
// type and are converted to and from text for display and editing.
#pragma once

#include "communication/utilities/StructuralUtils/Serializable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace records {
// Error codes of the records unit.
constexpr uint32_t kErrArgument = 2;
constexpr uint32_t kErrNoSuchField = 33;
constexpr uint32_t kErrNoSuchValue = 34;
constexpr uint32_t kErrNoTextForm = 35;
}  // namespace records

class FieldDef : public Serializable {
public:
    static const Guid kClassGuid;
    static constexpr size_t kNameSize = 64;   // 63 characters and the terminator
    static constexpr size_t kValueSize = 8;   // bounds and default

    FieldDef();
    FieldDef(const FieldDef& other);
    FieldDef& operator=(const FieldDef&) = delete;

    // Copies name, type, bounds, default and the editable flag.
    void Assign(const FieldDef& other);
    bool SameType(const FieldDef& other) const { return type_ == other.type_; }

    const char* GetName() const { return name_; }
    void SetName(const char* name);  // cut to 63 characters
    int GetType() const { return type_; }
    void SetType(int type) { type_ = static_cast<uint16_t>(type); }
    // Sets the type with its bounds and default; 0 for a type without
    // presets (bounds and default then all-zero).
    int SetTypeWithPresets(int type);
    // The 8-byte bound and default fields: a value of the column's type in
    // its native layout from the first byte, the rest zero.
    uint8_t* Lower() { return lower_; }
    uint8_t* Upper() { return upper_; }
    uint8_t* Default() { return default_; }
    const uint8_t* Lower() const { return lower_; }
    const uint8_t* Upper() const { return upper_; }
    const uint8_t* Default() const { return default_; }
    int IsEditable() const { return editable_; }
    void SetEditable(int editable) { editable_ = editable ? 1 : 0; }
    int32_t GetIndex() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }

    int ReadBody() override;
    int WriteBody() override;

private:
    char name_[kNameSize];
    uint16_t type_ = 0;
    uint8_t lower_[kValueSize];
    uint8_t upper_[kValueSize];
    uint8_t default_[kValueSize];
    uint8_t editable_ = 0;
    int32_t index_ = 0;
};

class FieldList : public Serializable {
public:
    static const Guid kClassGuid;

    FieldList();
    FieldList(const FieldList&) = delete;
    FieldList& operator=(const FieldList&) = delete;

    uint32_t GetCount() const { return static_cast<uint32_t>(fields_.size()); }
    // Null with error 33 for a bad index.
    FieldDef* GetField(uint32_t index);
    const FieldDef* GetField(uint32_t index) const;
    // The first column of exactly that name, its index written into it.
    FieldDef* GetFieldByName(const char* name);
    // Appends a copy; 0 with error 2 for none or no memory.
    int AddField(const FieldDef* field);
    int RemoveField(uint32_t index);
    // The column's type and its presets; 0 with error 33 for a bad index, 0
    // without an error for a type that has no presets.
    int SetFieldType(int type, uint32_t index);
    // Each of this list's columns has the type of the other's at its position.
    bool SameTypes(const FieldList* other) const;
    void Clear();
    int Assign(const FieldList& other);

    int ReadBody() override;
    int WriteBody() override;

private:
    std::vector<std::unique_ptr<FieldDef>> fields_;
    uint32_t writeCount_ = 0;
};

// One value: bytes with a length, owned (freed with std::free) or borrowed.
class RecordValue {
public:
    RecordValue() = default;
    // Takes the pointer as it is; owned data must come from std::malloc.
    RecordValue(void* data, uint32_t length, bool owned);
    ~RecordValue();
    RecordValue(const RecordValue&) = delete;
    RecordValue& operator=(const RecordValue&) = delete;

    void* Data() const { return data_; }
    uint32_t Length() const { return length_; }
    bool IsOwned() const { return owned_; }

    // The default value of a column type; 0 when memory runs out.
    int SetDefault(int type);
    // An owned copy of the bytes; 0 when memory runs out (value unchanged).
    int SetCopy(const void* data, uint32_t length);
    // Frees owned data; the value is then empty.
    void Clear();
    // Gives up ownership: the data is no longer freed by this value.
    void Release() { owned_ = false; }

private:
    void* data_ = nullptr;
    uint32_t length_ = 0;
    bool owned_ = false;
};

class Record : public Serializable {
public:
    static const Guid kClassGuid;

    // Binds the record to the list (borrowed) with one default value per column.
    explicit Record(FieldList* fields = nullptr);
    ~Record() override;
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    void SetFields(FieldList* fields);
    FieldList* GetFields() const { return fields_; }
    uint32_t GetValueCount() const { return static_cast<uint32_t>(values_.size()); }

    // Null with error 34 for a bad index.
    RecordValue* GetValue(uint32_t index);
    // Null with error 33 (no such column) or 34 (no value at its index).
    RecordValue* GetValueByName(const char* name);
    // The column's value is replaced by a new value that takes over the given
    // value's data pointer, length and owned flag; the given value gives up
    // its ownership. 0 with error 2 (no value), 33 (bad column) or 34.
    int SetValue(uint32_t column, RecordValue* value);
    int SetValueByName(const char* name, RecordValue* value);
    // Parses the text by the column type. A K_BOOL text is turned to upper
    // case in place. 0 with error 33 or 35.
    int SetValueFromText(char* text, uint32_t column);
    // Formats the value by the column type; 0 with error 33, 34 or 35.
    int GetValueAsText(std::string& out, uint32_t column);
    int RemoveValue(uint32_t index);
    void ClearValues();
    // Each position present in both takes a private copy of the other's value.
    void Assign(const Record& other);

    int ReadBody() override;
    int WriteBody() override;

private:
    int Fail(uint32_t code, int position);
    int ColumnType(uint32_t column);

    std::vector<std::unique_ptr<RecordValue>> values_;
    FieldList* fields_;
    uint32_t writeCount_ = 0;
};
