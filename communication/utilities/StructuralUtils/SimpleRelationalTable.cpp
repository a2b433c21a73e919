/*
 * Implements the table: a FieldList of columns owned by the table, and a vector of owned Records,
 * each bound to that list by pointer so that its values line up with the columns. Whole-table
 * changes (SetFields, Assign, ImportColumns, ReadBody) free every record first. ExportColumns
 * concatenates each column's values across the rows, and ImportColumns cuts them apart again with
 * ValueSize. The serialised form has the record count at entry 2, the FieldList's own block at
 * entry 3, and one block per record from entry 4 on.
 */
#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kSimpleRelationalTableUnit = "SimpleRelationalTable";

using SimpleRelationalTableKBS = KeyByteStream;

// Bytes of one value of a column in column form; for K_STRING the text at
// the offset with its terminator (0 when no terminator lies in the buffer).
uint32_t ValueSize(const ColumnDescriptor& c) {
    // Fixed-size types map to their width. For a K_STRING column whose buffer holds "ab\0c\0", the
    // size is 3 at offset 0 and 2 at offset 3.
    switch (c.type) {
    case SimpleRelationalTableKBS::K_CHAR: case SimpleRelationalTableKBS::K_UCHAR: case SimpleRelationalTableKBS::K_1BYTE:
        return 1;
    case SimpleRelationalTableKBS::K_WCHAR: case SimpleRelationalTableKBS::K_INT16: case SimpleRelationalTableKBS::K_UINT16: case SimpleRelationalTableKBS::K_2BYTE:
        return 2;
    case SimpleRelationalTableKBS::K_INT32: case SimpleRelationalTableKBS::K_UINT32: case SimpleRelationalTableKBS::K_BOOL: case SimpleRelationalTableKBS::K_F32: case SimpleRelationalTableKBS::K_4BYTE:
        return 4;
    case SimpleRelationalTableKBS::K_F64: case SimpleRelationalTableKBS::K_INT64: case SimpleRelationalTableKBS::K_UINT64: case SimpleRelationalTableKBS::K_8BYTE:
        return 8;
    case SimpleRelationalTableKBS::K_STRING: {
        if (c.offset >= c.total) return 0;
        const void* end = std::memchr(c.buffer.data() + c.offset, 0, c.total - c.offset);
        if (!end) return 0;
        return static_cast<uint32_t>(static_cast<const uint8_t*>(end) - (c.buffer.data() + c.offset)) + 1;
    }
    default: {
        // Other types take the length of their default value.
        RecordValue v;
        // A length of 0 here makes ImportColumns clear that column's value and leave its offset
        // where it is.
        v.SetDefault(c.type);
        return v.Length();
    }
    }
}

}  // namespace

const Guid SimpleRelationalTable::kClassGuid = {
    0xA4299EC9, 0x0C78, 0x4C5E, {0xB1, 0x16, 0x1E, 0xD2, 0x51, 0x24, 0x98, 0x64}};

SimpleRelationalTable::SimpleRelationalTable() : Serializable(kClassGuid) {}

SimpleRelationalTable::SimpleRelationalTable(const FieldList* fields) : Serializable(kClassGuid) {
    if (fields) fields_.Assign(*fields);
}

SimpleRelationalTable::~SimpleRelationalTable() { ClearRecords(); }

int SimpleRelationalTable::Fail(uint32_t code, int position) {
    error_.Set(code, kSimpleRelationalTableUnit, position);
    return 0;
}

int SimpleRelationalTable::SetFields(const FieldList* fields) {
    if (!fields) return Fail(kErrArgument, __LINE__);
    // Records borrow fields_ and hold one value per old column, so they are freed before the
    // columns change. Passing the table's own list therefore only removes the records.
    ClearRecords();
    if (fields != &fields_ && !fields_.Assign(*fields)) return Fail(kErrMemory, __LINE__);
    return 1;
}

Record* SimpleRelationalTable::GetRecord(uint32_t index) {
    if (index >= records_.size()) {
        Fail(kErrArgument, __LINE__);
        return nullptr;
    }
    return records_[index].get();
}

Record* SimpleRelationalTable::AddRecord() {
    try {
        // Each record gets a pointer to fields_, which stays valid because fields_ is a member and
        // the table cannot be copied.
        records_.push_back(std::make_unique<Record>(&fields_));
    } catch (const std::bad_alloc&) {
        Fail(kErrMemory, __LINE__);
        return nullptr;
    }
    return records_.back().get();
}

int SimpleRelationalTable::InsertRecord(Record* record, uint32_t position) {
    if (!record || position > records_.size()) return Fail(kErrArgument, __LINE__);
    try {
        // Capacity is reserved first so that the insert cannot reallocate or throw after the
        // unique_ptr has taken the record. On a failure here the caller still owns it.
        records_.reserve(records_.size() + 1);
    } catch (const std::bad_alloc&) {
        return Fail(kErrMemory, __LINE__);
    }
    records_.insert(records_.begin() + position, std::unique_ptr<Record>(record));
    return 1;
}

int SimpleRelationalTable::RemoveRecord(uint32_t index) {
    if (index >= records_.size()) return Fail(kErrArgument, __LINE__);
    records_.erase(records_.begin() + index);
    return 1;
}

void SimpleRelationalTable::ClearRecords() { records_.clear(); }

int SimpleRelationalTable::Assign(const SimpleRelationalTable& other) {
    if (this == &other) return 1;
    ClearRecords();
    if (!fields_.Assign(other.fields_)) return Fail(kErrMemory, __LINE__);
    // Each new row starts with defaults for the copied columns and then takes private copies of
    // the other row's values.
    for (const auto& r : other.records_) {
        Record* mine = AddRecord();
        if (!mine) return 0;
        mine->Assign(*r);
    }
    return 1;
}

int SimpleRelationalTable::ExportColumns(std::vector<ColumnDescriptor>& columns) {
    FreeColumns(columns);
    try {
        for (uint32_t c = 0; c < fields_.GetCount(); ++c) {
            const FieldDef* f = fields_.GetField(c);
            ColumnDescriptor d;
            d.name = f->GetName();
            d.type = f->GetType();
            // The first pass sums the lengths in 64 bits, so a column of more than UINT32_MAX
            // bytes is refused with error 2 instead of wrapping the 32-bit total.
            uint64_t total = 0;
            for (const auto& r : records_) {
                // Rows with fewer values than columns, and values with no data, add no bytes to
                // this column.
                const RecordValue* v = c < r->GetValueCount() ? r->GetValue(c) : nullptr;
                if (v && v->Data()) total += v->Length();
            }
            if (total > UINT32_MAX) return Fail(kErrArgument, __LINE__);
            d.buffer.resize(static_cast<size_t>(total));
            for (const auto& r : records_) {
                const RecordValue* v = c < r->GetValueCount() ? r->GetValue(c) : nullptr;
                if (!v || !v->Data() || v->Length() == 0) continue;
                std::memcpy(d.buffer.data() + d.offset, v->Data(), v->Length());
                // The offset is used as the write position and ends equal to total; ImportColumns
                // sets it back to 0 before reading.
                d.offset += v->Length();
            }
            d.total = static_cast<uint32_t>(total);
            columns.push_back(std::move(d));
        }
    } catch (const std::bad_alloc&) {
        // A partly built list is dropped, so on failure the caller gets no descriptors.
        FreeColumns(columns);
        return Fail(kErrMemory, __LINE__);
    }
    return 1;
}

int SimpleRelationalTable::ImportColumns(std::vector<ColumnDescriptor>& columns) {
    ClearRecords();
    fields_.Clear();
    for (auto& c : columns) {
        FieldDef f;
        f.SetName(c.name.c_str());
        f.SetType(c.type);
        // Imported columns carry only a name and a type and are marked not editable.
        f.SetEditable(0);
        if (!fields_.AddField(&f)) return Fail(kErrMemory, __LINE__);
        c.offset = 0;
        // A descriptor's total never claims more than its buffer holds.
        if (c.total > c.buffer.size()) c.total = static_cast<uint32_t>(c.buffer.size());
    }
    if (columns.empty()) return 1;
    ColumnDescriptor& last = columns.back();
    std::vector<uint32_t> sizes(columns.size());
    // Only the last column's position stops the loop; bytes left in other columns are caught by
    // the final check. Example: a K_INT32 column of 8 bytes and a K_STRING column holding
    // "ab\0c\0" give two records. The first takes 4 and 3 bytes, the second 4 and 2, ending at
    // offsets 8 and 5, equal to the totals.
    while (last.offset < last.total) {
        // Every column must hold a whole next value before a record is made;
        // the last column must move on, or the import would never end.
        for (size_t i = 0; i < columns.size(); ++i) {
            const ColumnDescriptor& c = columns[i];
            sizes[i] = ValueSize(c);
            if (static_cast<uint64_t>(c.offset) + sizes[i] > c.total ||
                (c.type == SimpleRelationalTableKBS::K_STRING && sizes[i] == 0))
                return Fail(kErrArgument, __LINE__);
        }
        if (sizes.back() == 0) return Fail(kErrArgument, __LINE__);
        Record* r = AddRecord();
        if (!r) return 0;
        for (size_t i = 0; i < columns.size(); ++i) {
            ColumnDescriptor& c = columns[i];
            RecordValue* v = r->GetValue(static_cast<uint32_t>(i));
            if (sizes[i] && !v->SetCopy(c.buffer.data() + c.offset, sizes[i])) return Fail(kErrMemory, __LINE__);
            // A size of 0 comes only from a non-string type with an empty default. The value is
            // then cleared and the offset does not move.
            if (!sizes[i]) v->Clear();
            c.offset += sizes[i];
        }
    }
    // A column with bytes left over fails here with error 2, for example one holding more values
    // than the last column; the records built so far remain.
    for (const auto& c : columns)
        if (c.offset != c.total) return Fail(kErrArgument, __LINE__);
    return 1;
}

void SimpleRelationalTable::FreeColumns(std::vector<ColumnDescriptor>& columns) { columns.clear(); }

void SimpleRelationalTable::Print() {
    std::printf("\nSimple Relational Table:\n");
    // Headers and cells are left-aligned and padded to 10 characters; longer text is printed
    // whole.
    for (uint32_t c = 0; c < fields_.GetCount(); ++c) std::printf("%-10s", fields_.GetField(c)->GetName());
    std::printf("\n");
    for (auto& r : records_) {
        for (uint32_t c = 0; c < fields_.GetCount(); ++c) {
            std::string text;
            r->GetValueAsText(text, c);
            std::printf("%-10s", text.c_str());
        }
        std::printf("\n");
    }
}

int SimpleRelationalTable::WriteBody() {
    KeyByteStream* s = Stream();
    // The count is kept in a member rather than a local because the entry may point at it until
    // the block is built, after WriteBody returns.
    recordCount_ = GetRecordCount();
    if (!s->PutArray(4, &recordCount_, 1, 0)) {
        error_.Chain(s->GetError(), kSimpleRelationalTableUnit, __LINE__);
        return 0;
    }
    uint32_t length = 0;
    // This block belongs to fields_'s own stream and stays valid until fields_ is serialised,
    // deserialised or destroyed again.
    const uint8_t* block = fields_.Serialize(&length);
    if (!block) {
        error_.Chain(fields_.GetError(), kSimpleRelationalTableUnit, __LINE__);
        return 0;
    }
    if (!s->PutArray(1, block, length, 1)) {
        error_.Chain(s->GetError(), kSimpleRelationalTableUnit, __LINE__);
        return 0;
    }
    // Each record block becomes one entry after the columns, so record i lands at entry 4 + i, as
    // ReadBody expects.
    for (auto& r : records_) {
        block = r->Serialize(&length);
        if (!block) {
            error_.Chain(r->GetError(), kSimpleRelationalTableUnit, __LINE__);
            return 0;
        }
        if (!s->PutArray(1, block, length, 1)) {
            error_.Chain(s->GetError(), kSimpleRelationalTableUnit, __LINE__);
            return 0;
        }
    }
    return 1;
}

int SimpleRelationalTable::ReadBody() {
    KeyByteStream* s = Stream();
    ClearRecords();
    uint32_t count = 0;
    uint32_t length = sizeof count;
    // The length passes in the capacity of count.
    if (!s->Get(2, &count, &length)) {
        error_.Chain(s->GetError(), kSimpleRelationalTableUnit, __LINE__);
        return 0;
    }
    // Entry 3 is used in place by pointer; fields_ copies what it keeps, because the outer stream
    // is reset after a successful read.
    const uint8_t* block = s->Entry(3, nullptr, &length);
    if (!block) {
        error_.Chain(s->GetError(), kSimpleRelationalTableUnit, __LINE__);
        return 0;
    }
    if (!fields_.Deserialize(block, length)) {
        error_.Chain(fields_.GetError(), kSimpleRelationalTableUnit, __LINE__);
        return 0;
    }
    // Records are made entry by entry: the count sizes nothing.
    for (uint32_t i = 0; i < count; ++i) {
        block = s->Entry(4 + i, nullptr, &length);
        if (!block) {
            error_.Chain(s->GetError(), kSimpleRelationalTableUnit, __LINE__);
            return 0;
        }
        // Each record is bound to fields_ only after the columns have been read, so it starts with
        // values for the new columns before its own block is read.
        std::unique_ptr<Record> r(new (std::nothrow) Record(&fields_));
        if (!r) return Fail(kErrMemory, __LINE__);
        // A failed record is freed by its unique_ptr, and the records already read stay in the
        // table.
        if (!r->Deserialize(block, length)) {
            error_.Chain(r->GetError(), kSimpleRelationalTableUnit, __LINE__);
            return 0;
        }
        try {
            records_.push_back(std::move(r));
        } catch (const std::bad_alloc&) {
            return Fail(kErrMemory, __LINE__);
        }
    }
    return 1;
}
