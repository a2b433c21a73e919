// The typed table of every property-tree node: one FieldList of columns and
// an ordered list of Record rows over it. Besides its own serialised form it
// can be moved in column form: one byte buffer per column holding that
// column's values of all rows, in row order.
#pragma once

#include "communication/utilities/StructuralUtils/Records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One column while a table is moved in column form.
struct ColumnDescriptor {
    std::string name;
    int32_t type = 0;
    std::vector<uint8_t> buffer;  // the column's values, concatenated
    uint32_t offset = 0;          // read or write position in the buffer
    uint32_t total = 0;           // bytes in the buffer
};

class SimpleRelationalTable : public Serializable {
public:
    static const Guid kClassGuid;
    static constexpr uint32_t kErrMemory = 1;
    static constexpr uint32_t kErrArgument = 2;

    SimpleRelationalTable();
    explicit SimpleRelationalTable(const FieldList* fields);
    ~SimpleRelationalTable() override;
    SimpleRelationalTable(const SimpleRelationalTable&) = delete;
    SimpleRelationalTable& operator=(const SimpleRelationalTable&) = delete;

    FieldList* GetFields() { return &fields_; }
    const FieldList* GetFields() const { return &fields_; }
    // The columns become a copy of the list and every record is freed.
    int SetFields(const FieldList* fields);

    uint32_t GetRecordCount() const { return static_cast<uint32_t>(records_.size()); }
    // Null with error 2 for a bad index.
    Record* GetRecord(uint32_t index);
    // A new record with every column's default; null with error 1.
    Record* AddRecord();
    // Takes the record over at the position (0 to the record count); 0 with
    // error 2 for none or a bad position (the record then stays the caller's).
    int InsertRecord(Record* record, uint32_t position);
    int RemoveRecord(uint32_t index);
    void ClearRecords();
    int Assign(const SimpleRelationalTable& other);

    // One descriptor per column with that column's values of every record.
    int ExportColumns(std::vector<ColumnDescriptor>& columns);
    // Rebuilds columns and records. Records are added while every column can
    // supply a whole value; 1 when every buffer was used up exactly, else 0
    // with error 2 (the records read so far stay).
    int ImportColumns(std::vector<ColumnDescriptor>& columns);
    static void FreeColumns(std::vector<ColumnDescriptor>& columns);

    // Writes the table to standard output.
    void Print();

    int ReadBody() override;
    int WriteBody() override;

private:
    int Fail(uint32_t code, int position);

    FieldList fields_;
    std::vector<std::unique_ptr<Record>> records_;
    uint32_t recordCount_ = 0;
};
