// Readers of the plate texts of earlier versions ("zvk Plate File v0.1a",
// "v2b", "v2c") and of the plate entries of old data files. Read only.
#include "core/PlateSet.h"

#include "core/CLocale.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Walks a text line by line (CR, LF, CR LF and LF CR end a line).
class LineReader {
public:
    // Holds a position in the caller's text, which must outlive the reader and end in a NUL.
    explicit LineReader(const char* text) : p_(text) {}
    // False when the text is exhausted (a missing line).
    bool next(std::string& line)
    {
        // At the terminating NUL no line is produced.
        if (*p_ == '\0')
            return false;
        const char* end = nullptr;
        const char* next = nullptr;
        // The copy runs from the current position to end, and reading resumes at next.
        nextLine(p_, end, next);
        line.assign(p_, static_cast<size_t>(end - p_));
        p_ = next;
        return true;
    }
    // These let a reader switch between line reads and free sscanf parsing of the same text, as
    // readV2c does.
    const char* position() const { return p_; }
    void setPosition(const char* p) { p_ = p; }

private:
    const char* p_;
};

// Prefix test only: a longer line still matches.
bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

DyeWell::WellContents kindOfLetter(char c)
{
    // The letters are case-sensitive. 'D' and 'Q' both mean a standard, and any other character,
    // lowercase letters included, gives Empty.
    switch (c) {
    case 'B': return DyeWell::Blank;
    case 'S': return DyeWell::Sample;
    case 'D':
    case 'Q': return DyeWell::Standard;
    default: return DyeWell::Empty;
    }
}

// Whether the well named by letter and column (from 1) is the running
// index of a grid of the given columns; a name outside the grid never is.
bool inOrder(char letter, int column, int32_t rows, int32_t columns, int32_t index)
{
    // Example with 12 columns: 'B' and 3 give row 1 and index 1 * 12 + 3 - 1 = 14, so that line
    // must be the fifteenth well. A lowercase letter gives a row of 32 or more and fails on any
    // shorter plate.
    const int64_t row = static_cast<int64_t>(letter) - 'A';
    if (row < 0 || row >= rows || column < 1 || column > columns)
        return false;
    return row * columns + column - 1 == index;
}

// The most characters kept of each dye's label in a v2b well line; longer text is cut.
const size_t kV2bLabelMax = 249;

}  // namespace

// Reads v0.1a text: header lines, one contents line per well, a quantitation section and a units
// line. Each failing step returns its own number from 5 to 15, and any exception returns 1. The
// plate is emptied first, so after a failure it holds whatever was set before the failing step.
int PlateSet::readV01a(const char* text)
{
    try {
        // The scope object lives for the whole read and is released on every return, error returns
        // included.
        kvcore::CLocaleScope c;
        emptyForRead();
        LineReader in(text);
        std::string line;
        if (!in.next(line) || !startsWith(line, "zvk Plate File v0.1a"))
            return 5;
        // The second line is skipped whatever it holds; if it is missing, the next read fails with
        // 6.
        in.next(line);  // not read
        int count = 0;
        // Only 96 or 48 wells are accepted, both as 8 rows with 12 or 6 columns.
        if (!in.next(line) || std::sscanf(line.c_str(), "Well Count: %d", &count) != 1 || (count != 96 && count != 48))
            return 6;
        const int32_t columns = count == 96 ? 12 : 6;
        int volume = 0;
        // In this format the volume is a whole number.
        if (!in.next(line) || std::sscanf(line.c_str(), "Reaction volume: %d", &volume) != 1)
            return 7;
        volume_ = static_cast<float>(volume);
        volumeRead_ = true;

        // The size is set before addDye, so the single dye table is created at 8 x columns.
        setSize(8, columns);
        DyeWellTable* dye = addDye("Unknown");
        plateName_ = "UNKNOWN";

        for (int32_t w = 0; w < count; ++w) {
            char letter = 0;
            int column = 0;
            char word[101] = {0};
            int after = 0;
            // A well line holds letter, column, ':' and one contents word of up to 100 characters;
            // after marks where the white space following the word ends.
            if (!in.next(line) || std::sscanf(line.c_str(), "%c%d : %100s %n", &letter, &column, word, &after) != 3)
                return 8;
            std::string label;
            // A label exists only when at least three characters remain. It is read after a ':' up
            // to the line end and cut to 100 characters, e.g. "A1 : sample : mix 1" gives "mix 1".
            if (std::strlen(line.c_str() + after) >= 3) {
                char buffer[101] = {0};
                if (std::sscanf(line.c_str() + after, ": %100[^\r\n]", buffer) != 1)
                    return 9;
                label = buffer;
            }
            // Well lines must follow grid order; the check comes after parsing.
            if (!inOrder(letter, column, 8, columns, w))
                return 10;
            DyeWell::WellContents kind;
            // An unknown word fails with 11.
            if (std::strcmp(word, "emptywell") == 0)
                kind = DyeWell::Empty;
            else if (std::strcmp(word, "blank") == 0)
                kind = DyeWell::Blank;
            else if (std::strcmp(word, "sample") == 0)
                kind = DyeWell::Sample;
            else if (std::strcmp(word, "ct_control") == 0)
                kind = DyeWell::Standard;
            else
                return 11;
            dye->at(w).contents = kind;
            dye->at(w).label = label;
        }
        if (!in.next(line) || !startsWith(line, "Quantitation Data:"))
            return 12;
        // Second section: the same wells in the same order, each with a short word that is not
        // kept and a quantity.
        for (int32_t w = 0; w < count; ++w) {
            char letter = 0;
            int column = 0;
            char word[11] = {0};
            float quantity = 0.0f;
            if (!in.next(line) ||
                std::sscanf(line.c_str(), "%c%d : %10s : %f", &letter, &column, word, &quantity) != 4)
                return 13;
            if (!inOrder(letter, column, 8, columns, w))
                return 14;
            dye->at(w).quantity = quantity;
        }
        if (!in.next(line) || !startsWith(line, "Quantitation label: "))
            return 15;
        // Whatever follows the prefix, possibly nothing, becomes the standard units.
        standardUnits_ = line.substr(std::strlen("Quantitation label: "));
        return 0;
    } catch (...) {
        // Any exception, e.g. std::bad_alloc from a string or vector, ends the read with 1.
        return 1;
    }
}

// Reads v2b text: a fixed 96 wells in 8 x 12 with four dye columns per well. Well data is first
// gathered in wellsRead, and the plate is sized and given dye tables only after every line has
// passed, so a failure leaves no dye tables.
int PlateSet::readV2b(const char* text)
{
    try {
        kvcore::CLocaleScope c;
        emptyForRead();
        LineReader in(text);
        std::string line;
        if (!in.next(line))
            return 999;
        // The magic line must match exactly, unlike v0.1a, where a prefix is enough.
        if (line != "zvk Plate File v2b")
            return 5;
        int wells = 0;
        if (!in.next(line) || std::sscanf(line.c_str(), "W %i", &wells) != 1 || wells != 96)
            return 999;
        float volume = 0.0f;
        if (!in.next(line) || std::sscanf(line.c_str(), "R %f", &volume) != 1)
            return 999;
        volume_ = volume;
        volumeRead_ = true;
        if (!in.next(line) || !startsWith(line, "Q "))
            return 999;
        standardUnits_ = line.substr(2);

        struct Well {
            char kinds[4];
            std::string labels[4];
            float quantities[4];
        };
        std::vector<Well> wellsRead(96);
        for (int32_t w = 0; w < 96; ++w) {
            Well& rec = wellsRead[static_cast<size_t>(w)];
            char letter = 0;
            int column = 0;
            int after = 0;
            // Four kind letters, then ': :'. When the text stops before the last ':', the scan
            // still returns 6 but after stays 0, and the well gets no labels.
            if (!in.next(line) ||
                std::sscanf(line.c_str(), "%c%i : %c %c %c %c : :%n", &letter, &column, &rec.kinds[0], &rec.kinds[1],
                            &rec.kinds[2], &rec.kinds[3], &after) != 6)
                return 9;
            if (after > 0) {
                // Up to four labels: three closed by ':', the last to the
                // end of the line. Each is cut to the field's size.
                const char* p = line.c_str() + after;
                // Example: the text " a: b:c" gives labels "a", "b" and "c". An empty piece ends
                // the loop, so an empty first label drops all later ones. Among the first three, a
                // piece with no ':' after it takes the rest of the line and ends the loop.
                for (int k = 0; k < 4; ++k) {
                    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
                        ++p;
                    const char* stop = k < 3 ? std::strchr(p, ':') : nullptr;
                    const size_t n = stop ? static_cast<size_t>(stop - p) : std::strlen(p);
                    if (n == 0)
                        break;
                    rec.labels[k].assign(p, std::min(n, kV2bLabelMax));
                    if (k < 3 && !stop)
                        break;
                    p += n + (stop ? 1 : 0);
                }
            }
            if (!inOrder(letter, column, 8, 12, w))
                return 10;
        }
        for (int32_t w = 0; w < 96; ++w) {
            Well& rec = wellsRead[static_cast<size_t>(w)];
            char letter = 0;
            int column = 0;
            int ignored = 0;
            // A quantity line holds an integer that is not kept, then one quantity per dye column.
            if (!in.next(line) ||
                std::sscanf(line.c_str(), "%c%i : %i %f %f %f %f", &letter, &column, &ignored, &rec.quantities[0],
                            &rec.quantities[1], &rec.quantities[2], &rec.quantities[3]) != 7)
                return 19;
            if (!inOrder(letter, column, 8, 12, w))
                return 20;
        }
        if (!in.next(line) || !startsWith(line, "PlateZeroes:"))
            return 999;
        // The plate name is whatever follows "PlateZeroes:".
        plateName_ = line.substr(std::strlen("PlateZeroes:"));
        std::string dyeNames[4];
        for (auto& name : dyeNames) {
            if (!in.next(line) || !startsWith(line, "Dye:"))
                return 999;
            name = line.substr(4);
        }
        // The line after the dye names is optional; if it exists, it must start with
        // "SingleColor:".
        if (in.next(line) && !startsWith(line, "SingleColor:"))
            return 999;

        setSize(8, 12);
        for (int d = 0; d < 4; ++d) {
            // Dyes named "Unknown" are left out, and a repeated name keeps only its first column.
            // A table is created even when every well is empty in that column.
            if (dyeNames[d] == "Unknown" || findDye(dyeNames[d]) >= 0)
                continue;
            DyeWellTable* table = addDye(dyeNames[d]);
            if (!table)
                continue;
            for (int32_t w = 0; w < 96; ++w) {
                const Well& rec = wellsRead[static_cast<size_t>(w)];
                // Only non-empty kinds are written, so the other records keep their defaults.
                const DyeWell::WellContents kind = kindOfLetter(rec.kinds[d]);
                if (kind == DyeWell::Empty)
                    continue;
                table->at(w).contents = kind;
                table->at(w).label = rec.labels[d];
                table->at(w).quantity = rec.quantities[d];
            }
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

// Reads v2c text: a nine-line header with size and dye counts, free-format well records that map
// each dye column to a table number, the dye names, and per-well label lines. Records go into
// temporary tables, and the plate is sized and filled only at the end.
int PlateSet::readV2c(const char* text)
{
    try {
        kvcore::CLocaleScope c;
        emptyForRead();
        LineReader in(text);
        std::string line;
        if (!in.next(line))
            return 999;
        if (line != "zvk Plate File v2c")
            return 5;

        int rows = 0;
        int columns = 0;
        int fileDyes = 0;
        int dyeColumns = 0;
        // Exactly nine header lines, each starting with a letter, with the value two characters
        // in. R, C, F and U give rows, columns, file dyes and dye columns; G must be 0; P and Q
        // become plate name and units; other letters are skipped. A number absent from the header
        // stays 0.
        for (int h = 0; h < 9; ++h) {
            if (!in.next(line) || line.empty() || !std::isalpha(static_cast<unsigned char>(line[0])))
                return 999;
            const char* value = line.size() >= 2 ? line.c_str() + 2 : "";
            int number = 0;
            switch (line[0]) {
            case 'R':
            case 'C':
            case 'F':
            case 'U':
            case 'D':
            case 'G':
                if (std::sscanf(value, "%i", &number) != 1)
                    return 999;
                if (line[0] == 'R')
                    rows = number;
                else if (line[0] == 'C')
                    columns = number;
                else if (line[0] == 'F')
                    fileDyes = number;
                else if (line[0] == 'U')
                    dyeColumns = number;
                else if (line[0] == 'G' && number != 0)
                    return 999;
                break;
            case 'P':
                plateName_ = value;
                break;
            case 'Q':
                standardUnits_ = value;
                break;
            default:
                break;
            }
        }
        // Sizes no plate or detector has are refused rather than allocated.
        if (rows < 0 || columns < 0 || static_cast<int64_t>(rows) * columns > kMaxPlateWells || fileDyes < 0 ||
            fileDyes > 256 || dyeColumns < 0 || dyeColumns > 256)
            return 999;
        const int32_t wells = rows * columns;
        // Table numbers run up to the larger dye count, e.g. U 3 and F 2 give tables 0 to 2.
        const int tableCount = std::max(dyeColumns, fileDyes);

        // A non-zero allocCheckpoint stops the read with 1000 before the allocation that follows
        // it.
        if (allocCheckpoint(".\\PlateSet.cpp:997") != 0)
            return 1000;
        std::vector<DyeWellTable> tables(static_cast<size_t>(tableCount));
        for (auto& t : tables)
            t.resize(rows, columns);
        if (allocCheckpoint(".\\PlateSet.cpp:998") != 0)
            return 1000;
        std::vector<DyeWell::WellContents> kinds(static_cast<size_t>(dyeColumns), DyeWell::Empty);
        if (allocCheckpoint(".\\PlateSet.cpp:999") != 0)
            return 1000;
        std::vector<int> tableOf(static_cast<size_t>(dyeColumns), 0);
        if (allocCheckpoint(".\\PlateSet.cpp:1000") != 0)
            return 1000;
        std::vector<float> quantities(static_cast<size_t>(dyeColumns), 0.0f);

        // The well records: white-space separated items, line breaks not
        // significant.
        const char* p = in.position();
        // One record per well, in grid order: letter and column, ':', a kind letter per dye
        // column, ':', a table number per dye column, ':', an integer that is not kept, then a
        // quantity per dye column.
        for (int32_t w = 0; w < wells; ++w) {
            char letter = 0;
            int column = 0;
            int n = 0;
            // n stays 0 unless the whole pattern, the ':' included, matched.
            if (std::sscanf(p, "%c%i : %n", &letter, &column, &n) != 2 || n == 0)
                return 9;
            // Order is checked against this plate's own width.
            if (!inOrder(letter, column, rows, columns, w))
                return 10;
            p += n;
            for (int k = 0; k < dyeColumns; ++k) {
                char kind = 0;
                n = 0;
                if (std::sscanf(p, "%c %n", &kind, &n) != 1 || n == 0)
                    return 15;
                // Unknown kind letters become Empty through kindOfLetter rather than failing.
                kinds[static_cast<size_t>(k)] = kindOfLetter(kind);
                p += n;
            }
            n = 0;
            // The scan assigns nothing, so n staying 0 is the only sign of a missing ':'.
            std::sscanf(p, " : %n", &n);
            if (n == 0)
                return 11;
            p += n;
            for (int k = 0; k < dyeColumns; ++k) {
                n = 0;
                if (std::sscanf(p, "%i %n", &tableOf[static_cast<size_t>(k)], &n) != 1 || n == 0)
                    return 110;
                // A table number naming no table would point outside the plate.
                if (tableOf[static_cast<size_t>(k)] < 0 || tableOf[static_cast<size_t>(k)] >= tableCount)
                    return 110;
                p += n;
            }
            int ignored = 0;
            n = 0;
            if (std::sscanf(p, ": %i %n", &ignored, &n) != 1 || n == 0)
                return 120;
            p += n;
            for (int k = 0; k < dyeColumns; ++k) {
                n = 0;
                if (std::sscanf(p, "%f %n", &quantities[static_cast<size_t>(k)], &n) != 1 || n == 0)
                    return 120;
                p += n;
            }
            n = 0;
            // An optional line break after the quantities is passed over.
            std::sscanf(p, "\n%n", &n);
            p += n;
            // Only non-empty columns write their table's record; when two columns name the same
            // table, the later one wins for that well.
            for (int k = 0; k < dyeColumns; ++k) {
                if (kinds[static_cast<size_t>(k)] == DyeWell::Empty)
                    continue;
                DyeWell& rec = tables[static_cast<size_t>(tableOf[static_cast<size_t>(k)])].at(w);
                rec.contents = kinds[static_cast<size_t>(k)];
                rec.quantity = quantities[static_cast<size_t>(k)];
            }
        }
        // Line reading resumes where the free-format records ended.
        in.setPosition(p);

        if (!in.next(line) || !startsWith(line, "Dyes:"))
            return 160;
        std::vector<std::string> names;
        for (int d = 0; d < fileDyes; ++d) {
            if (!in.next(line))
                return 160;
            // Each name loses a "Run ...:" or "File ...:" prefix and is indexed by table number.
            names.push_back(stripSourcePrefix(line));
        }
        if (!in.next(line) || !startsWith(line, "Custom Fields:"))
            return 150;
        if (!in.next(line) || !startsWith(line, "Desc:"))
            return 150;

        for (int32_t w = 0; w < wells; ++w) {
            p = in.position();
            char letter = 0;
            int column = 0;
            unsigned int bits = 0;
            int n = 0;
            // Each well line carries a bit mask: bit k-1 set means one label line for dye column
            // k-1 follows, for k from 1 to F-1. Example: F 4 and mask 5 give label lines for
            // columns 0 and 2, in that order. Bits from 32 up are ignored.
            if (std::sscanf(p, "%c%i : %i\n%n", &letter, &column, reinterpret_cast<int*>(&bits), &n) != 3 || n == 0)
                return 210;
            if (!inOrder(letter, column, rows, columns, w))
                return 212;
            in.setPosition(p + n);
            for (int k = 1; k < fileDyes; ++k) {
                if (k - 1 >= 32 || (bits & (1u << (k - 1))) == 0)
                    continue;
                if (!in.next(line))
                    return 160;
                // A label for a column past the dye columns is still read, which keeps the line
                // position, but it is dropped.
                if (k - 1 < dyeColumns)
                    tables[static_cast<size_t>(tableOf[static_cast<size_t>(k - 1)])].at(w).label = line;
            }
        }

        // The plate is sized only now. emptyForRead removed all dyes at the start, so the only
        // tables are those added below.
        setSize(rows, columns);
        for (int k = 0; k < dyeColumns; ++k) {
            const int t = tableOf[static_cast<size_t>(k)];
            // A table number with no name in the Dyes section gives an empty name, which is
            // skipped.
            const std::string name = t < static_cast<int>(names.size()) ? names[static_cast<size_t>(t)] : std::string();
            // Also skipped are "Unknown", names already added (so two columns sharing a table add
            // it once) and tables whose every record is Empty.
            if (name.empty() || name == "Unknown" || findDye(name) >= 0)
                continue;
            const DyeWellTable& source = tables[static_cast<size_t>(t)];
            if (source.findWellsNot(DyeWell::Empty).empty())
                continue;
            DyeWellTable* table = addDye(name);
            if (!table)
                continue;
            // Whole records are copied, labels included.
            for (int32_t w = 0; w < wells; ++w)
                table->at(w) = source.at(w);
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

// Reads the plate entries of an old data file: well count, contents, labels, quantities and a
// volume:units pair, each checked against the well count. Any missing or malformed entry raises
// int 1. The plate was emptied first and is sized and filled only after every entry has passed.
void PlateSet::readOldDataFile(CzvkFile& container)
{
    emptyForRead();
    ByteBuffer buffer;

    int64_t count = 96;
    int32_t columns = 12;
    // The well count entry is optional: without it the plate has 96 wells in 8 x 12. With it, 48
    // selects 6 columns and any other number 12.
    if (readEntry(container, "Plate.WellCount.1", buffer) == 0) {
        const std::string text(buffer.data.get() ? buffer.data.get() : "", static_cast<size_t>(buffer.size));
        count = kvcore::parseLong(text.c_str(), nullptr);
        columns = count == 48 ? 6 : 12;
    }
    // More wells than the plate holds would describe wells it does not have.
    if (count < 0 || count > 8 * columns)
        throw 1;
    const size_t n = static_cast<size_t>(count);

    // Four bytes per well, read as a big-endian code: 2 Blank, 3 and 4 Standard, 5 Sample, any
    // other Empty.
    if (readEntry(container, "Plate.WellContents.1", buffer) != 0 || static_cast<size_t>(buffer.size) != 4 * n)
        throw 1;
    std::vector<DyeWell::WellContents> kinds(n, DyeWell::Empty);
    for (size_t w = 0; w < n; ++w) {
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data.get()) + 4 * w;
        const uint32_t code = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
        switch (code) {
        case 2: kinds[w] = DyeWell::Blank; break;
        case 3:
        case 4: kinds[w] = DyeWell::Standard; break;
        case 5: kinds[w] = DyeWell::Sample; break;
        default: kinds[w] = DyeWell::Empty; break;
        }
    }

    if (readEntry(container, "Plate.WellLabels.1", buffer) != 0)
        throw 1;
    std::vector<std::string> labels;
    {
        const std::string text(buffer.data.get() ? buffer.data.get() : "", static_cast<size_t>(buffer.size));
        size_t start = 0;
        size_t at = 0;
        // Labels are the pieces ended by CR LF; text after the last CR LF is not a label, and the
        // number of pieces must equal the well count.
        while ((at = text.find("\r\n", start)) != std::string::npos) {
            labels.push_back(text.substr(start, at - start));
            start = at + 2;
        }
    }
    if (labels.size() != n)
        throw 1;

    if (readEntry(container, "Plate.QuantVal.1", buffer) != 0 || static_cast<size_t>(buffer.size) != 4 * n)
        throw 1;
    std::vector<float> quantities(n, 0.0f);
    // Four bytes per well, taken low byte first and copied bit for bit into the float, the
    // opposite byte order to the contents codes.
    for (size_t w = 0; w < n; ++w) {
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data.get()) + 4 * w;
        const uint32_t bits = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        std::memcpy(&quantities[w], &bits, 4);
    }

    if (readEntry(container, "Plate.Misc.1", buffer) != 0)
        throw 1;
    const std::string misc(buffer.data.get() ? buffer.data.get() : "", static_cast<size_t>(buffer.size));
    const size_t colon = misc.find(':');
    // Exactly one ':' is required: the text before it is the volume and the text after it the
    // units.
    if (colon == std::string::npos || misc.find(':', colon + 1) != std::string::npos)
        throw 1;
    volume_ = static_cast<float>(kvcore::parseDouble(misc.substr(0, colon).c_str(), nullptr));
    volumeRead_ = true;
    standardUnits_ = misc.substr(colon + 1);

    setSize(8, columns);
    // One dye table holds every well; wells past the count keep their default records.
    DyeWellTable* dye = addDye("LUMETRA");
    for (size_t w = 0; w < n; ++w) {
        DyeWell& rec = dye->at(static_cast<int32_t>(w));
        rec.contents = kinds[w];
        rec.label = labels[w];
        rec.quantity = quantities[w];
    }
    plateName_ = "LUMETRA";
}
