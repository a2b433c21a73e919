// The run's text reports: the data dump and the CSV export of one analysis set.
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/MeltingCurve.h"
#include "analysis/Quantitation.h"
#include "numerics/NumericRoutines.h"
#include "communication/utilities/ErrorInfo.h"
#include "core/CLocale.h"
#include "core/CProtocol.h"
#include "core/DyeWellTable.h"
#include "core/PlateSet.h"
#include "platform/AtomicSave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// kCannotCreate and kCannotClose are the codes saveText returns. exportCsv passes them back
// through failure, and dumpData throws them.
constexpr int kCannotCreate = 100;
constexpr int kCannotClose = 110;

// The text as a file opened for writing as text writes it: every line feed
// becomes CR LF.
std::string crlf(const std::string& text)
{
    // One pass over the text that puts a CR before each LF; a CR already in the text is copied
    // unchanged.
    std::string out;
    // Reserves room for about one added CR per 16 characters, so 160 characters reserve 170. This
    // is only a capacity hint; the string still grows if there are more line feeds.
    out.reserve(text.size() + text.size() / 16);
    for (char ch : text) {
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

// Saves the whole text in place of the file: 0, or 100 when it cannot be
// created and 110 when it cannot be written in full; the earlier file then
// stays as it was.
int saveText(const char* path, const std::string& text)
{
    // A null or empty path returns kCannotCreate before any file is touched.
    if (!path || !*path) return kCannotCreate;
    kvplat::AtomicSave save(path);
    if (!save.ok()) return kCannotCreate;
    // Because || short-circuits, commit runs only after write succeeded, so a failed write is
    // never committed. Both failures return kCannotClose.
    if (!save.write(text) || !save.commit()) return kCannotClose;
    return 0;
}

// A field as spreadsheets read it: one that holds a comma, a double quote
// or a line end goes in double quotes with every inner quote doubled; any
// other field is written as it is.
bool needsQuotes(const std::string& text)
{
    // A lone CR counts as a line end as well as LF, so a field holding a Windows line end is
    // quoted.
    return text.find_first_of(",\"\r\n") != std::string::npos;
}

// Worked example: a,b becomes "a,b", and x"y becomes "x""y". A field without a comma, quote or
// line end comes back unchanged.
std::string csvField(const std::string& field)
{
    if (!needsQuotes(field)) return field;
    std::string out = "\"";
    for (char ch : field) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Worked example with 12 columns: well 13 is row 13 / 12 = 1 ('B') and column 13 % 12 + 1 = 2,
// giving B2.
std::string wellLabel(int32_t well, int32_t columns)
{
    // A column count of zero or less returns an empty label instead of dividing by zero; the
    // caller still writes the column.
    if (columns <= 0) return std::string();
    return FormatString("%c%d", char('A' + well / columns), well % columns + 1);
}

// Rows of one stage: "s, k, tag" and the values of every well, for every
// entry with reads, every slice (colour or dye) and every read.
void stageRows(std::string& out, const std::vector<MultiArray<double>>& stage,
               const std::function<std::string(uint32_t)>& tag)
{
    for (size_t s = 0; s < stage.size(); ++s) {
        // Each stage entry is read as a three-dimensional array indexed (slice, well, read):
        // extent(0) slices, extent(1) wells, extent(2) reads.
        const MultiArray<double>& e = stage[s];
        // An entry that is empty or not of rank 3 writes no rows at all and adds no marker.
        if (e.empty() || e.rank() != 3) continue;
        for (uint32_t c = 0; c < e.extent(0); ++c)
            for (uint32_t k = 0; k < e.extent(2); ++k) {
                // The entry and read numbers are written from 1, so entry s = 0 and read k = 0
                // appear as "1, 1". The tag callback supplies the third field.
                out += FormatString("%i, %i, ", int(s + 1), int(k + 1)) + tag(c);
                // Wells run across the row, so every row has one value per well in extent(1).
                for (uint32_t w = 0; w < e.extent(1); ++w) out += FormatString(",%.4f", e.at(c, w, k));
                out += "\n";
            }
    }
}

const char* quantMethodName(int32_t m)
{
    // Only 0, 1 and 2 have their own names; any other value, negatives included, is reported as
    // "Trend".
    switch (m) {
    case 0:
        return "Global minimum";
    case 1:
        return "Minimum over cycle range";
    case 2:
        return "Average over cycle range";
    default:
        return "Trend";
    }
}

const char* meltMethodName(int32_t m)
{
    // This follows the same mapping as quantMethodName, but the ranges are named by temperature
    // rather than cycle.
    switch (m) {
    case 0:
        return "Global minimum";
    case 1:
        return "Minimum over temperature range";
    case 2:
        return "Average over temperature range";
    default:
        return "Trend";
    }
}

}  // namespace

bool CRun::dumpData(const char* path)
{
    // The scope object lives until the function returns, so every FormatString below runs while it
    // is in force.
    const kvcore::CLocaleScope cLocale;
    std::string out = "step, cycle, color";
    const int32_t columns = config_.plate().getColumns();
    // The header has one column per well counted by runData_, labelled with the plate's column
    // count.
    for (int32_t w = 0; w < runData_.getWellCount(); ++w) out += ", " + wellLabel(w, columns);
    out += "\n";

    out += "------------RAW----------------\n";
    // Raw rows are tagged with their slice number from 1.
    stageRows(out, rawStage_, [](uint32_t c) { return FormatString("%i", int(c + 1)); });

    out += "------------COLORSEP-----------\n";
    const std::vector<std::string> dyes = getDyeNames();
    // Separated rows are tagged with the dye name; a slice past the end of the dye list gets an
    // empty tag.
    stageRows(out, separatedStage_, [&](uint32_t d) { return d < dyes.size() ? dyes[d] : std::string(); });

    out += "------------ANALYZED-----------\n";
    // Positions are taken from the length of separatedStage_, and each is looked up in every
    // analysis set. A position with no quantitation or with an empty block writes nothing.
    for (const AnalSet* set : analysisSets_)
        for (size_t p = 0; p < separatedStage_.size(); ++p) {
            const Quantitation* q = set->getQuantitation(int32_t(p));
            if (!q) continue;
            const MultiArray<double>& block = q->getDataBlock();
            if (block.empty()) continue;
            // The dye loop stops at whichever is smaller, the block's first extent or the
            // quantitation's dye count.
            for (uint32_t d = 0; d < block.extent(0) && d < uint32_t(q->getDyeCount()); ++d)
                for (uint32_t k = 0; k < block.extent(2); ++k) {
                    out += FormatString("%i, %i, %s", int(p + 1), int(k), q->getDyeName(int32_t(d)).c_str());
                    for (uint32_t w = 0; w < block.extent(1); ++w) out += FormatString(",%.4f", block.at(d, w, k));
                    out += "\n";
                }
        }
    // The dump keeps its line feeds and its raised codes; it is saved whole.
    if (const int code = saveText(path, out)) throw code;
    // Failure never comes back as false; it reaches the caller only as the thrown code.
    return true;
}

// The whole CSV is built in memory and saved in one step with CR LF line ends. Sections appear in
// this order: data rows, analysis options, then the optional protocol and plate setups.
bool CRun::exportCsv(const char* path, const std::vector<bool>& wells, const std::vector<std::string>& dyes,
                     bool rowOrder, bool dyePerRow, bool plateSetup, bool protocolSetup,
                     const MultiArray<float>* startCycles, AnalSet* set, int* failure)
{
    // failure is cleared first, so a null set gives false with failure 0, which tells it apart
    // from a file error.
    if (failure) *failure = 0;
    if (!set) return false;
    const kvcore::CLocaleScope cLocale;
    const PlateSet& plate = config_.plate();
    const CProtocol& protocol = config_.protocol();
    const int32_t rows = plate.getRows(), columns = plate.getColumns();

    // The texts a user gave or a step describes itself with (the file and
    // set names, dye names, units, well and step descriptions) are quoted
    // only where they would break the columns.
    const std::string pathText = path ? path : "";
    std::string out;
    // When the path needs quoting, the whole line becomes one quoted field with its quotes
    // doubled. For example, the path a,b is written as "Filename: ""a,b""".
    if (needsQuotes(pathText)) {
        out += csvField("Filename: \"" + pathText + "\"");
        out += "\n";
    } else {
        out += FormatString("Filename: \"%s\"\n", pathText.c_str());
    }
    // Both branches keep the blank line before and after the set name.
    if (needsQuotes(set->getName())) {
        out += "\n";
        out += csvField("Wellset: \"" + set->getName() + "\"");
        out += "\n\n";
    } else {
        out += FormatString("\nWellset: \"%s\"\n\n", set->getName().c_str());
    }

    std::vector<int32_t> selected;
    auto take = [&](int32_t r, int32_t c) {
        // The well index is row * columns + column. A well whose index is past the end of wells is
        // skipped.
        const int32_t w = r * columns + c;
        if (size_t(w) < wells.size() && wells[size_t(w)]) selected.push_back(w);
    };
    // The order of selected sets the order of the data columns and of the plate setup lines. For
    // example, on an 8 by 12 plate, column order gives A1, B1 … H1, A2.
    if (rowOrder) {
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) take(r, c);
    } else {
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t r = 0; r < rows; ++r) take(r, c);
    }

    // Every well label is followed by a comma, matching the data rows, which also end each value
    // with a comma.
    out += dyePerRow ? "Step,Cycle,Dye,Temp.," : "Step,Cycle,Temp.,";
    for (int32_t w : selected) out += wellLabel(w, columns) + ",";
    out += "\n";

    // The steps that give rows: their analysed block and whether it is kept as log10.
    struct StepData {
        int32_t position;
        // This points into the MeltingCurve or Quantitation that set returned, so it is used only
        // within this call.
        const MultiArray<double>* block;
        // These are the step's own dye names, used to find which slice of the block belongs to a
        // requested dye.
        std::vector<std::string> names;
        bool logScale;
    };
    std::vector<StepData> steps;
    // Positions beyond either the protocol's step count or the run's read count are not visited.
    const int32_t stepCount = std::min(protocol.getStepCount(), runData_.getReadCount());
    for (int32_t p = 0; p < stepCount; ++p) {
        const LumMonConfig::CStep* step = protocol.stepAt(p);
        if (!step) continue;
        // Only melt curve and plate read steps give rows, and only when the set has an analysis
        // for that position. Melt curves are never log scaled.
        if (step->type == LumMonConfig::CStep::kMeltCurve) {
            if (const MeltingCurve* mc = set->getMeltingCurve(p))
                steps.push_back({p, &mc->getDataBlock(), mc->getDyeNames(), false});
        } else if (step->type == LumMonConfig::CStep::kPlateRead) {
            if (const Quantitation* q = set->getQuantitation(p))
                steps.push_back({p, &q->getDataBlock(), q->getDyeNames(), q->getPrefs().getLogScale()});
        }
    }

    // The calculated sample temperature in force when a read was taken.
    auto temperatureOf = [&](int32_t position, int32_t read) {
        try {
            // The plate read is looked up by one-based step and read numbers. Any int thrown here
            // or by getStatus makes the temperature 0.0.
            const float time = runData_.findPlateRead(position + 1, read + 1).time();
            HXCStat s;
            // Samples taken after the program ended do not count.
            const int32_t n = runData_.getRunStatusCount();
            try {
                runData_.statusAt(time, s, n);
            } catch (int) {
                // Before the first or after the last sample: the nearest one.
                if (n == 0) return 0.0;
                HXCStat first;
                runData_.getStatus(0, first);
                // A time before the first sample's program time takes sample 0; any other
                // out-of-range time takes sample n - 1.
                runData_.getStatus(time < first.programTime ? 0 : n - 1, s);
            }
            return double(s.sampleTemp);
        } catch (int) {
            return 0.0;
        }
    };

    auto rowValues = [&](const StepData& sd, size_t dyePosition, const std::string& dye, uint32_t k) {
        std::string values;
        const DyeWellTable* table = plate.findTable(dye);
        // The loop does not stop at a match, so if a dye name appears twice the last matching slot
        // is used.
        int32_t slot = -1;
        for (size_t i = 0; i < sd.names.size(); ++i)
            if (sd.names[i] == dye) slot = int32_t(i);
        const MultiArray<double>& b = *sd.block;
        // A dye the step's analysis does not have: the row ends after its
        // leading fields.
        if (slot < 0 || uint32_t(slot) >= b.extent(0)) return values + "\n";
        for (int32_t w : selected) {
            // A cell is written only when the well is inside the block and the dye's table has
            // that well with contents other than Empty. Otherwise an empty field keeps the columns
            // aligned.
            bool write = slot >= 0 && uint32_t(slot) < b.extent(0) && uint32_t(w) < b.extent(1) && table &&
                         w < table->cellCount() && table->at(w).contents != DyeWell::Empty;
            // Start cycles are indexed (step position, position in the caller's dyes list, well).
            // When any index is outside the array, the value is written without this test.
            if (write && startCycles && uint32_t(sd.position) < startCycles->extent(0) &&
                dyePosition < startCycles->extent(1) && uint32_t(w) < startCycles->extent(2))
                write = double(k) >= std::trunc(double(startCycles->at(uint32_t(sd.position), uint32_t(dyePosition),
                                                                       uint32_t(w))));
            if (write) {
                const double v = b.at(uint32_t(slot), uint32_t(w), k);
                // Log-scale quantitations write safeLog10 of the value instead of the value
                // itself.
                values += FormatString("%.4f,", sd.logScale ? safeLog10(v) : v);
            } else {
                values += ",";
            }
        }
        return values + "\n";
    };

    // In this layout each step and read gives one row per dye, and the temperature is worked out
    // once per read. The other layout writes a "DYE name" section per dye and works out the
    // temperature again for each dye.
    if (dyePerRow) {
        for (const StepData& sd : steps)
            for (uint32_t k = 0; k < sd.block->extent(2); ++k) {
                const double t = temperatureOf(sd.position, int32_t(k));
                for (size_t d = 0; d < dyes.size(); ++d) {
                    // A quoted name begins its field: no blank before it.
                    const std::string dye = needsQuotes(dyes[d]) ? csvField(dyes[d]) : " " + dyes[d];
                    // Worked example: the dye FAM gives "1, 1, FAM, 62.5, " followed by the well
                    // values.
                    out += FormatString("%i, %i,%s, %.1f, ", sd.position + 1, int(k + 1), dye.c_str(), t) +
                           rowValues(sd, d, dyes[d], k);
                }
            }
    } else {
        for (size_t d = 0; d < dyes.size(); ++d) {
            out += "\n";
            out += csvField("DYE " + dyes[d]);
            out += "\n";
            for (const StepData& sd : steps)
                for (uint32_t k = 0; k < sd.block->extent(2); ++k)
                    out += FormatString("%i, %i, %.1f, ", sd.position + 1, int(k + 1),
                                        temperatureOf(sd.position, int32_t(k))) +
                           rowValues(sd, d, dyes[d], k);
        }
    }

    out += "\n\n\nAnalysis Options\n";
    // Options cover every protocol step, not only the positions limited by stepCount above.
    for (int32_t i = 0; i < protocol.getStepCount(); ++i) {
        const LumMonConfig::CStep* step = protocol.stepAt(i);
        if (!step) continue;
        if (step->type == LumMonConfig::CStep::kPlateRead) {
            const Quantitation* q = set->getQuantitation(i);
            if (!q) continue;
            const QuantPrefs& p = q->getPrefs();
            out += FormatString("Step %i: Quantitation\n", i + 1);
            out += FormatString("Subtract Blanks,%s\n", p.getSubtractBlanks() ? "yes" : "no");
            out += "Subtract Baseline,";
            if (p.getSubtractBaseline()) {
                const int32_t m = p.getBaselineMethod();
                out += FormatString("yes: %s\n", quantMethodName(m));
                // The global minimum reports 0 to the read count; methods 1 and 2 report the
                // preferences' cycle range. Trend prints no range.
                if (m >= 0 && m <= 2) {
                    const int32_t first = m == 0 ? 0 : p.getAvgCycleFirst();
                    const int32_t last = m == 0 ? q->getReadCount() : p.getAvgCycleLast();
                    out += FormatString("Baseline Start (cycle),%i\n", first);
                    out += FormatString("Baseline End (cycle),%i\n", last);
                }
            } else {
                out += "no\n";
            }
            out += "Supressed pre-threshold data,";
            // The trim is printed with two decimals, so a trim of 3 cycles reads "3.00".
            out += p.getTrimPreAmpData() ? FormatString("yes: %2.2f cycles before c(t).\n", double(p.getTrimCycles()))
                                         : std::string("no\n");
            out += "\n";
        } else if (step->type == LumMonConfig::CStep::kMeltCurve) {
            const MeltingCurve* mc = set->getMeltingCurve(i);
            if (!mc) continue;
            const MCPRefs& p = mc->getPrefs();
            out += FormatString("Step %i: Melting Curve\n", i + 1);
            out += FormatString("Subtract Blanks,%s\n", p.getSubtractBlanks() ? "yes" : "no");
            out += "Subtract Baseline,";
            if (p.getSubtractBaseline()) {
                const int32_t m = p.getBaselineMethod();
                out += FormatString("yes: %s\n", meltMethodName(m));
                if (m >= 0 && m <= 2) {
                    auto temperature = [&](int32_t index) {
                        // Worked example: a start of 60 and an increment of 0.5 give index 10 =
                        // 65.0 C.
                        return double(float(index) * mc->getTempIncrement() + mc->getStartTemp());
                    };
                    // The global minimum takes every read: 0 to the read count.
                    const int32_t first = m == 0 ? 0 : p.getAvgTempFirst();
                    const int32_t last = m == 0 ? mc->getReadCount() : p.getAvgTempLast();
                    out += FormatString("Baseline Start (temp),%.1f C\n", temperature(first));
                    out += FormatString("Baseline End (temp),%.1f C\n", temperature(last));
                }
            } else {
                out += "no\n";
            }
            out += "\n";
        }
    }

    if (protocolSetup) {
        out += "\n\n\nProtocol Setup\n";
        if (protocol.getStepCount() == 0) {
            out += "No protocol information can be found.\n";
        } else {
            out += "Temperature Control: ";
            // Control mode 0 is reported as sample; any other value is reported as block.
            out += protocol.getControlMode() == 0 ? "Sample Calculation\n" : "Block Calculation\n";
            out += "Lid Mode: ";
            const double lid = protocol.getLidTemperature(), shutoff = protocol.getLidShutoff();
            // Lid mode 0 is Off and 1 is Constant; any other value is reported as Tracking with
            // the same two temperatures.
            if (protocol.getLidMode() == 0)
                out += "Off\n";
            else if (protocol.getLidMode() == 1)
                out += FormatString("Constant %.1fC; Shutoff < %.1fC\n", lid, shutoff);
            else
                out += FormatString("Tracking %.1fC; Shutoff < %.1fC\n", lid, shutoff);
            for (int32_t i = 0; i < protocol.getStepCount(); ++i)
                if (const LumMonConfig::CStep* step = protocol.stepAt(i)) out += csvField(step->describe()) + "\n";
        }
    }

    if (plateSetup) {
        out += "\n\n\nPlate Setup\n";
        if (plate.getWellCount() == 0) {
            out += "No plate information can be found.\n";
        } else {
            out += "Well,Dye,Contents,Description," +
                   csvField("Quant Standards(" + plate.getStandardUnits() + ")") + "\n";
            // There is one line per selected well and per caller's dye, following the same order
            // as the data columns.
            for (int32_t w : selected)
                for (const std::string& dye : dyes) {
                    out += FormatString("%c%i,", char('A' + w / columns), w % columns + 1) + csvField(dye) + ",";
                    const DyeWellTable* table = plate.findTable(dye);
                    // A missing table, or a well past the table's end, uses a default DyeWell.
                    const DyeWell record = table && w < table->cellCount() ? table->at(w) : DyeWell();
                    switch (record.contents) {
                    case DyeWell::Empty:
                        out += "Empty,";
                        break;
                    case DyeWell::Blank:
                        out += "Blank,";
                        break;
                    case DyeWell::Sample:
                        out += "Sample,";
                        break;
                    case DyeWell::Standard:
                        out += "Standard,";
                        break;
                    case DyeWell::PassiveRef:
                        out += "Passive Ref,";
                        break;
                    // Any other contents value writes no field here, so that line is one field
                    // shorter.
                    default:
                        break;
                    }
                    out += csvField(record.label) + ",";
                    // Only standards carry a quantity, written with %f to six decimals.
                    out += record.contents == DyeWell::Standard ? FormatString("%f\n", double(record.quantity))
                                                                : std::string("\n");
                }
        }
    }
    // Only the export is converted to CR LF; the dump keeps bare line feeds.
    const int code = saveText(path, crlf(out));
    if (failure) *failure = code;
    return code == 0;
}
