// The plate window's default name lists in the application folder, and the
// plate store that writes the editor's records into a PlateSet.
#include "core/PlateSet.h"
#include "gui/setup/CFrmPlateCore.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/Settings.h"

#include <algorithm>

namespace {

// The lists are a few dozen names; anything larger is not one of them.
constexpr std::size_t kNameListCap = 4u * 1024u * 1024u;

// The default dye list lives in the application folder. The read and the write both build their
// path here, so they always use the same file.
std::string defaultDyesPath()
{
    return kvplat::joinPath(kvplat::appDir(), "\\defaultdyes.txt");
}

std::string defaultPlatesPath()
{
    return kvplat::joinPath(kvplat::appDir(), "\\defaultplates.txt");
}

// Keeps only the first occurrence of each name, so a file listing the same dye twice yields one
// entry. Each call searches the list from the start.
void addUnlessListed(std::vector<std::string>& names, const std::string& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

// The plate's code of an editor set type: Replicate 3, Calibrator 2, else 0.
int32_t storedSetType(int32_t type)
{
    return type == SetReplicate ? 3 : type == SetCalibrator ? 2 : 0;
}

// Writes one bit for every well of the set. Wells past the end of the editor's mask are cleared,
// so a 48-bit mask on a 96-well set leaves wells 48 to 95 out.
void copyMask(WellSet& set, const std::vector<bool>& mask)
{
    for (int32_t w = 0; w < set.getWellCount(); ++w)
        set.setMask(w, static_cast<size_t>(w) < mask.size() && mask[static_cast<size_t>(w)] ? 1 : 0);
}

}  // namespace

// The list is cleared first, so when the bounded read fails, names ends up empty rather than
// keeping what the caller passed in.
void CFrmPlateCore::ReadNameList(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::string bytes;
    if (!kvplat::readFileBounded(path, bytes, kNameListCap))
        return;
    for (const std::string& line : SplitTextLines(bytes))
        addUnlessListed(names, line);
}

// Splits at each LF and drops one trailing CR per line, so "A\r\nB" and "A\nB" both give {"A",
// "B"}. A final newline adds no empty last line, but an empty line in the middle is kept as "".
std::vector<std::string> SplitTextLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = next;
    }
    return lines;
}

// Each name is followed by CRLF, which SplitTextLines reads back. An empty list hands zero bytes
// to saveFile.
bool CFrmPlateCore::WriteNameList(const std::string& path, const std::vector<std::string>& names)
{
    std::string bytes;
    for (const std::string& n : names) {
        bytes += n;
        bytes += "\r\n";
    }
    return kvplat::saveFile(path, bytes);
}

void CFrmPlateCore::ReadDefaultDyes(std::vector<std::string>& names)
{
    ReadNameList(defaultDyesPath(), names);
}

void CFrmPlateCore::ReadDefaultPlates(std::vector<std::string>& names)
{
    ReadNameList(defaultPlatesPath(), names);
}

bool CFrmPlateCore::WriteDefaultDyes(const std::vector<std::string>& names)
{
    return WriteNameList(defaultDyesPath(), names);
}

bool CFrmPlateCore::WriteDefaultPlates(const std::vector<std::string>& names)
{
    return WriteNameList(defaultPlatesPath(), names);
}

// Rebuilds the plate from nothing: it is cleared first, then sized, so the well count read below
// comes from m_rows by m_columns.
void CFrmPlateCore::StorePlate(PlateSet& plate) const
{
    plate.clear();
    plate.setSize(m_rows, m_columns);
    plate.setPlateName(m_plateTypeName);
    plate.setStandardUnits(m_standardUnits);

    // Writes only the wells present both in the working table and on the plate. For example, 100
    // working wells on a 96-well plate write wells 0 to 95, and a negative well count is taken as
    // 0.
    const size_t wells = std::min(m_workingWells.size(), static_cast<size_t>(std::max(plate.getWellCount(), 0)));
    for (size_t w = 0; w < wells; ++w) {
        for (const WellDescRow& r : m_workingWells[w]) {
            // This first pass skips Empty entries, so it creates tables only for dyes that have a
            // real contents kind in some well.
            if (r.contents == 0)
                continue;
            DyeWellTable* table = plate.findTable(r.dye);
            if (!table)
                table = plate.addDye(r.dye);
            // When addDye gives no table, the entry is dropped and the rest of the well is still
            // written.
            if (!table)
                continue;
            DyeWell& rec = table->at(static_cast<int32_t>(w));
            rec.contents = static_cast<DyeWell::WellContents>(r.contents);
            rec.quantity = static_cast<float>(r.amount);
            rec.label = r.description;
        }
    }
    // An Empty well keeps its description, also for a dye that is Empty in
    // every well (its table follows the dyes in use).
    for (size_t w = 0; w < wells; ++w) {
        for (const WellDescRow& r : m_workingWells[w]) {
            // This runs after the first pass, so a dye used elsewhere already has its table. A new
            // table is made here only for an Empty entry that carries a description.
            if (r.contents != 0 || r.description.empty())
                continue;
            DyeWellTable* table = plate.findTable(r.dye);
            if (!table)
                table = plate.addDye(r.dye);
            if (table)
                table->at(static_cast<int32_t>(w)).label = r.description;
        }
    }

    for (const WellSetRecord& s : m_wellSets) {
        WellSet* set = plate.getWellSet(s.name, storedSetType(s.type));
        set->setDescription(s.description);
        // The editor's kNoneLabel choice is stored on the plate as an empty control name.
        set->setInternalControl(s.internalControl == kNoneLabel ? std::string() : s.internalControl);
        copyMask(*set, s.mask);
    }
    // Each well group becomes an analysis set of the same name, and its mask is copied bit by bit.
    for (const GroupRecord& g : m_wellGroups.groups)
        copyMask(*plate.getAnalysisSet(g.name), g.mask);
}
