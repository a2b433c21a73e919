// A comma-separated text document: rows of text fields, with key/value rows
// and named blocks of rows ("start_block", name ... "end_block") nested in
// it. Plate files and well-set texts are written in this form.
#pragma once

#include <string>
#include <vector>

class BlockFile {
public:
    using Row = std::vector<std::string>;

    // Empties the document and reads the text up to its first NUL: 0 when
    // all of it was read, 1 when it ends inside a quoted field, -1 when a
    // field has a quote at only one of its ends. The rows read before a
    // fault stay.
    int parse(const char* text);
    int parse(const std::string& text) { return parse(text.c_str()); }
    // Fields joined by ",", rows by LF, no line break after the last row.
    std::string toText() const;

    // The field, or "" when the row or field does not exist.
    std::string getField(int row, int column) const;
    // Grows the document to hold (row, column) and stores the text there.
    void setField(int row, int column, const std::string& text);
    // The first row at or after first with two or more fields whose first
    // field is the key; -1 when there is none.
    int findRow(const std::string& key, int first = 0) const;
    // The second field of the key's first row; "" when there is none.
    std::string getValue(const std::string& key) const;
    // The key's row gets the value; without one, (key, value) is appended.
    void setValue(const std::string& key, const std::string& value);
    // The rows inside the top-level block of that name; empty when the
    // block is missing, unterminated or empty.
    BlockFile getBlock(const std::string& name) const;
    // Appends ("start_block", name), the document's rows and ("end_block").
    void addBlock(const std::string& name, const BlockFile& block);
    void addRow(const Row& row) { rows_.push_back(row); }

    int rowCount() const { return static_cast<int>(rows_.size()); }
    const std::vector<Row>& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }

    // Replaces every occurrence of pattern, left to right; the search goes
    // on behind each inserted replacement. An empty pattern changes nothing.
    static void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement);
    // A field as written: quoted when it holds a quote, comma, CR or LF or
    // begins or ends with a space.
    static std::string quoteField(const std::string& field);

private:
    std::vector<Row> rows_;
};
