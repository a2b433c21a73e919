// The current plate text ("KVX Plate File v2d"), the recognition of every
// plate text by its first line, and plate files on disk.
#include "core/PlateSet.h"

#include "communication/utilities/Logger.h"
#include "core/BlockFile.h"
#include "core/CLocale.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Decimal conversion of the leading digits (like atoi, without overflow).
long leadingNumber(const std::string& text)
{
    // Values beyond int range are clamped, so "99999999999" gives INT_MAX rather than a wrapped
    // number.
    char* end = nullptr;
    const long v = kvcore::parseLong(text.c_str(), &end);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return v;
}

bool plateSetTextStartsWith(const char* text, const char* prefix, size_t n)
{
    return std::strncmp(text, prefix, n) == 0;
}

// A plate file is a text file: LF becomes CR LF on disk, CR LF LF again.
std::string toDiskLines(const std::string& text)
{
    std::string out;
    // Reserves about one extra byte per 16 for the added CRs. Longer growth still works, because
    // reserve only sets capacity.
    out.reserve(text.size() + text.size() / 16);
    // Each LF gets a CR in front, so "a\nb" becomes "a\r\nb".
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string fromDiskLines(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF is dropped. "a\r\r\nb" becomes "a\r\nb", and a lone CR
        // stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        out += bytes[i];
    }
    return out;
}

}  // namespace

// Builds the v2d text. A magic row comes first, then a Variables block, then one Dye_N block per
// table and one WSnnn or ASnnn block per set, in the order readV2d looks for them.
std::string PlateSet::toText() const
{
    kvcore::CLocaleScope c;
    BlockFile doc;
    doc.addRow({kMagic});

    BlockFile vars;
    vars.addRow({"Rows", stringPrintf("%d", rows_)});
    vars.addRow({"Columns", stringPrintf("%d", columns_)});
    vars.addRow({"Dyes", stringPrintf("%d", getDyeCount())});
    vars.addRow({"StandardUnits", standardUnits_});
    vars.addRow({"PlateName", plateName_});
    doc.addBlock("Variables", vars);

    for (size_t i = 0; i < tables_.size(); ++i) {
        const DyeWellTable& t = *tables_[i];
        BlockFile dye;
        // The name comes from names_ when it has an entry for this index; otherwise the table's
        // own name is used.
        dye.addRow({"DyeName", i < names_.size() ? names_[i] : t.getName()});
        for (int32_t w = 0; w < t.cellCount(); ++w) {
            const DyeWell& rec = t.at(w);
            // Empty wells are not written, so a dye block lists only wells with contents.
            if (rec.contents == DyeWell::Empty)
                continue;
            BlockFile::Row row{t.wellName(w), DyeWell::kindWord(rec.contents), rec.label};
            // Only standards get a fourth field, printed to six significant digits: 0.1234567
            // becomes "0.123457".
            if (rec.contents == DyeWell::Standard)
                row.push_back(stringPrintf("%.6g", static_cast<double>(rec.quantity)));
            dye.addRow(row);
        }
        doc.addRow({});
        // Blocks are named Dye_0, Dye_1 and so on. readV2d looks them up by this index.
        doc.addBlock(stringPrintf("Dye_%d", static_cast<int>(i)), dye);
    }

    int n = 0;
    for (const auto& s : wellSets_) {
        BlockFile set;
        set.parse(s.toText());
        // Names are zero-padded to three digits (WS000, WS001). A set's own text becomes the
        // block's rows.
        doc.addBlock(stringPrintf("WS%03d", n++), set);
    }
    n = 0;
    for (const auto& s : analysisSets_) {
        BlockFile set;
        set.parse(s.toText());
        doc.addBlock(stringPrintf("AS%03d", n++), set);
    }
    return doc.toText();
}

// Chooses the reader by the text's first characters. A null text or an unknown first line returns
// 1.
int32_t PlateSet::fromText(const char* text)
{
    if (!text)
        return 1;
    if (plateSetTextStartsWith(text, "zvk Plate File v0.1a", 20))
        return readV01a(text);
    if (plateSetTextStartsWith(text, "zvk Plate File v2b", 18))
        return readV2b(text);
    if (plateSetTextStartsWith(text, "zvk Plate File v2c", 18))
        return readV2c(text);
    if (plateSetTextStartsWith(text, kMagic, 18))
        return readV2d(text);
    return 1;
}

// Parses the whole text into a BlockFile and rebuilds the plate from its Variables, Dye_N, WSnnn
// and ASnnn blocks, which are the names toText writes. It returns 0 on success and 1 on refusal.
int PlateSet::readV2d(const char* text)
{
    kvcore::CLocaleScope c;
    // Runs before any check, so a refused text also leaves the plate as emptyForRead makes it.
    emptyForRead();
    BlockFile doc;
    doc.parse(text);
    if (std::strncmp(doc.getField(0, 0).c_str(), kMagic, 17) != 0)
        return 1;

    const BlockFile vars = doc.getBlock("Variables");
    const std::string rowsText = vars.getValue("Rows");
    const std::string columnsText = vars.getValue("Columns");
    const std::string dyesText = vars.getValue("Dyes");
    // Rows, Columns and Dyes are required. StandardUnits and PlateName may be missing and are then
    // read as empty.
    if (rowsText.empty() || columnsText.empty() || dyesText.empty())
        return 1;
    const long rows = leadingNumber(rowsText);
    const long columns = leadingNumber(columnsText);
    const long dyes = leadingNumber(dyesText);
    // A plate needs at least one row and one column, but zero dyes is accepted.
    if (rows < 1 || columns < 1 || dyes < 0)
        return 1;
    // A size no plate has is refused instead of allocated.
    if (static_cast<int64_t>(rows) * columns > kMaxPlateWells)
        return 1;
    setSize(static_cast<int32_t>(rows), static_cast<int32_t>(columns));
    standardUnits_ = vars.getValue("StandardUnits");
    plateName_ = vars.getValue("PlateName");

    // Every dye block takes rows of the document, which bounds the blocks to
    // look for whatever count the text claims.
    const long lastDye = std::min<long>(dyes, doc.rowCount());
    for (long i = 0; i < lastDye; ++i) {
        const BlockFile block = doc.getBlock(stringPrintf("Dye_%ld", i));
        // A missing Dye_N is skipped. With Dyes 3 and only Dye_0 and Dye_2 present, two dyes are
        // read.
        if (block.empty())
            continue;
        const std::string name = block.getValue("DyeName");
        // A nameless block refuses the whole text, even after earlier dyes were already added.
        if (name.empty())
            return 1;
        DyeWellTable* table = addDye(name);
        if (!table)
            continue;  // a repeated dye name: the first block holds
        // Starts at 1 because the first row is the DyeName row that toText writes first.
        for (int r = 1; r < block.rowCount(); ++r) {
            int32_t row = -1;
            int32_t column = -1;
            // Rows whose well name does not parse are ignored.
            if (!table->parseWellName(block.getField(r, 0).c_str(), row, column, true))
                continue;
            DyeWell& rec = table->at(row, column);
            rec.contents = DyeWell::kindOfWord(block.getField(r, 1));
            // An Empty kind leaves the well's label and quantity as they were.
            if (rec.contents != DyeWell::Empty) {
                rec.label = block.getField(r, 2);
                rec.quantity = rec.contents == DyeWell::Standard
                                   ? static_cast<float>(kvcore::parseDouble(block.getField(r, 3).c_str(), nullptr))
                                   : 0.0f;
            }
        }
    }

    // One scratch set is refilled from each block's text in turn and then passed to addWellSet or
    // addAnalysisSet.
    WellSet scratch(1, 1);
    // Stops at the first missing number, so WS000, WS001 and WS003 yields two well sets.
    for (int i = 0;; ++i) {
        const BlockFile block = doc.getBlock(stringPrintf("WS%03d", i));
        if (block.empty())
            break;
        const std::string setText = block.toText();
        scratch.readText(setText.c_str(), setText.size());
        addWellSet(scratch);
    }
    for (int i = 0;; ++i) {
        const BlockFile block = doc.getBlock(stringPrintf("AS%03d", i));
        if (block.empty())
            break;
        const std::string setText = block.toText();
        scratch.readText(setText.c_str(), setText.size());
        addAnalysisSet(scratch);
    }
    // Success is reported even if some wells or set blocks did not parse.
    return 0;
}

int32_t PlateSet::loadFile(const char* path)
{
    if (!path)
        return 1;
    // Only a regular file (never a device or a pipe), under a cap.
    std::string bytes;
    if (!kvplat::readFileBounded(path, bytes, kMaxTextFile))
        return 1;
    // Text up to the first NUL, as a text-mode read hands it on.
    const std::string text = fromDiskLines(bytes);
    // Goes through fromText, so every known version can be loaded from disk.
    return fromText(text.c_str());
}

// Writes CR LF lines, which loadFile's fromDiskLines turns back into the text toText made.
int32_t PlateSet::saveFile(const char* path)
{
    // A plate of no rows or columns is refused by every reader: it is not
    // written either.
    if (!path || !hasSize())
        return 1;
    // User data: readable by its owner only.
    return kvplat::saveFile(path, toDiskLines(toText()), nullptr, 0600) ? 0 : 1;
}

int PlateSet::loadFromContainer(CzvkFile& container)
{
    DaziEntry entry;
    // Containers holding "Plate.WellContents.1" take the old reader; any other container needs a
    // "plate0:source" entry.
    if (container.findEntry("Plate.WellContents.1", entry)) {
        readOldDataFile(container);  // raises int 1 on failure
        return 0;
    }
    if (!container.findEntry("plate0:source", entry))
        return 1;
    if (allocCheckpoint(".\\PlateSet.cpp:1380") != 0)
        return 1;
    // A negative entry size counts as 0. That gives an empty text, which fromText refuses with 1.
    const int32_t size = entry.size < 0 ? 0 : entry.size;
    // The extra byte holds the terminator after the entry's bytes.
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    if (size > 0 && !container.readEntry("plate0:source", buffer.data(), size))
        return 1;
    buffer[static_cast<size_t>(size)] = '\0';
    return fromText(buffer.c_str());
}

int PlateSet::writeToContainer(CzvkFile& container, const char* name) const
{
    if (!name || !hasSize()) {
        if (name)
            LogDiagF("PlateSet: a plate of %d x %d wells is not written to \"%s\".", rows_, columns_, name);
        return 1;
    }
    const std::string text = toText();
    // Stores toText's LF-only text as it is, with no CR LF conversion, unlike saveFile.
    return container.writeEntry(name, text.data(), static_cast<int32_t>(text.size()), true) ? 0 : 1;
}
