/*
 * Keeps a comma-separated document as a vector of rows of string fields. parse turns text into
 * rows and handles quoted fields with doubled quotes. toText writes the rows back through
 * quoteField, so parsing that output gives the same fields. Key/value access treats a row's first
 * field as the key and its second as the value. getBlock and addBlock frame a named group of rows
 * between a "start_block" row and a one-field "end_block" row.
 */
#include "core/BlockFile.h"

#include <cstring>

std::string BlockFile::quoteField(const std::string& field)
{
    // Leading or trailing spaces force quotes because parse trims unquoted spaces, so " a" written
    // bare would read back as "a".
    const bool quote = field.find_first_of("\",\r\n") != std::string::npos ||
                       (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!quote)
        return field;
    std::string out = "\"";
    for (char c : field) {
        // Doubling each quote is what parse's replaceAll of two quotes undoes: a"b is written as
        // "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string BlockFile::toText() const
{
    std::string out;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (r > 0)
            out += '\n';
        const Row& row = rows_[r];
        for (size_t f = 0; f < row.size(); ++f) {
            if (f > 0)
                out += ',';
            out += quoteField(row[f]);
        }
    }
    return out;
}

int BlockFile::parse(const char* text)
{
    rows_.clear();
    if (!text)
        text = "";
    const size_t len = std::strlen(text);
    bool quoted = false;
    int row = 0;
    int column = 0;
    size_t start = 0;
    size_t pos = 0;
    // pos runs up to len inclusive so that the end of the text closes the last field like a
    // delimiter. Example: a,"b""c" CRLF d gives row 0 = a, b"c and row 1 = d. Empty text still
    // stores one empty field in row 0, and a trailing line break adds a row holding one empty
    // field.
    while (pos <= len) {
        if (quoted) {
            // Text that ends inside quotes stops here without storing the open field, and the
            // loop's exit then returns 1.
            if (pos == len)
                break;
            if (text[pos] == '"') {
                // A doubled quote stays inside the quoted part; both characters are kept in the
                // raw field and unescaped below.
                if (pos + 1 < len && text[pos + 1] == '"') {
                    pos += 2;
                    continue;
                }
                quoted = false;
            }
            ++pos;
            continue;
        }
        size_t delimiter = 0;
        bool lineBreak = false;
        if (pos == len) {
            delimiter = 0;  // the end of the text ends a field like ","
        } else if (text[pos] == '"') {
            quoted = true;
            ++pos;
            continue;
        } else if (text[pos] == ',') {
            delimiter = 1;
        } else if (text[pos] == '\r' && text[pos + 1] == '\n') {
            delimiter = 2;
            lineBreak = true;
        } else if (text[pos] == '\n') {
            delimiter = 1;
            lineBreak = true;
        } else {
            ++pos;
            continue;
        }

        std::string field(text + start, pos - start);
        // Trim spaces at both ends, never the last remaining character.
        size_t b = 0;
        while (field.size() - b > 1 && field[b] == ' ')
            ++b;
        size_t e = field.size();
        while (e - b > 1 && field[e - 1] == ' ')
            --e;
        field = field.substr(b, e - b);
        // Only a field quoted at both ends is unwrapped; a field such as "ab or ab" makes the
        // parse return -1.
        if (!field.empty() && (field.front() == '"' || field.back() == '"')) {
            if (field.size() < 2 || field.front() != '"' || field.back() != '"')
                return -1;
            std::string inner = field.substr(1, field.size() - 2);
            replaceAll(inner, "\"\"", "\"");
            field = inner;
        }
        setField(row, column, field);
        if (lineBreak) {
            ++row;
            column = 0;
        } else {
            ++column;
        }
        if (pos == len)
            break;
        pos += delimiter;
        start = pos;
    }
    return quoted ? 1 : 0;
}

std::string BlockFile::getField(int row, int column) const
{
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= rows_.size())
        return std::string();
    const Row& r = rows_[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) >= r.size())
        return std::string();
    return r[static_cast<size_t>(column)];
}

void BlockFile::setField(int row, int column, const std::string& text)
{
    if (row < 0 || column < 0)
        return;
    // Missing rows and fields are filled with empty strings, and a negative row or column stores
    // nothing. Example: setField(2, 1, x) on an empty document leaves two empty rows and a row 2
    // of "", x.
    if (rows_.size() < static_cast<size_t>(row) + 1)
        rows_.resize(static_cast<size_t>(row) + 1);
    Row& r = rows_[static_cast<size_t>(row)];
    if (r.size() < static_cast<size_t>(column) + 1)
        r.resize(static_cast<size_t>(column) + 1);
    r[static_cast<size_t>(column)] = text;
}

int BlockFile::findRow(const std::string& key, int first) const
{
    // Requiring two fields lets getValue and setValue index field 1 without a check.
    for (size_t r = first < 0 ? 0 : static_cast<size_t>(first); r < rows_.size(); ++r)
        if (rows_[r].size() >= 2 && rows_[r][0] == key)
            return static_cast<int>(r);
    return -1;
}

std::string BlockFile::getValue(const std::string& key) const
{
    const int r = findRow(key, 0);
    return r < 0 ? std::string() : rows_[static_cast<size_t>(r)][1];
}

void BlockFile::setValue(const std::string& key, const std::string& value)
{
    const int r = findRow(key, 0);
    if (r >= 0)
        rows_[static_cast<size_t>(r)][1] = value;
    else
        rows_.push_back(Row{key, value});
}

BlockFile BlockFile::getBlock(const std::string& name) const
{
    BlockFile out;
    int depth = 0;
    long opening = -1;
    long closing = -1;
    // depth counts open blocks, so only a top-level block of that name opens, and its end is the
    // end_block met while depth is 1. Example: start_block A, x, start_block B, y, end_block,
    // end_block yields x, start_block B, y, end_block.
    for (size_t r = 0; r < rows_.size(); ++r) {
        const Row& row = rows_[r];
        if (row.empty())
            continue;
        if (row[0] == "start_block") {
            if (depth == 0 && opening < 0 && row.size() >= 2 && row[1] == name)
                opening = static_cast<long>(r);
            ++depth;
        } else if (row[0] == "end_block") {
            if (opening >= 0 && depth == 1) {
                closing = static_cast<long>(r);
                break;
            }
            --depth;
        }
    }
    if (opening >= 0 && closing > opening + 1)
        out.rows_.assign(rows_.begin() + opening + 1, rows_.begin() + closing);
    return out;
}

void BlockFile::addBlock(const std::string& name, const BlockFile& block)
{
    rows_.push_back(Row{"start_block", name});
    rows_.insert(rows_.end(), block.rows_.begin(), block.rows_.end());
    rows_.push_back(Row{"end_block"});
}

void BlockFile::replaceAll(std::string& text, const std::string& pattern, const std::string& replacement)
{
    if (pattern.empty())
        return;
    size_t at = 0;
    // Resuming after the inserted text keeps a replacement that contains the pattern from being
    // replaced again; replacing doubled quotes in four quotes gives two.
    while ((at = text.find(pattern, at)) != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        at += replacement.size();
    }
}
