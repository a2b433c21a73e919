/*
 * Keeps a well set's mask in row-major order over the plate grid and moves it to and from a
 * key/value document: toText writes the magic row, the scalar fields and one mask character per
 * well, and readText checks the magic row, rebuilds the grid from the stored size and refills it
 * from that text. resize sets every well to 1; reading, union and intersection write 0 or 1 per
 * well.
 */
#include "core/WellSet.h"

#include "core/BlockFile.h"
#include "core/CLocale.h"
#include "core/StringUtils.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// "%lf" of the text, truncated toward zero; 0 when missing or unreadable.
int32_t readTruncated(const std::string& text)
{
    double v = 0.0;
    {
        kvcore::CLocaleScope c;
        // Parsing runs in the C locale, so a decimal point is expected whatever the user's locale.
        if (std::sscanf(text.c_str(), "%lf", &v) != 1)
            return 0;
    }
    // Out-of-range values clamp instead of overflowing: "3.9" gives 3, "-2.7" gives -2, "1e12"
    // gives INT32_MAX, and inf or nan give 0.
    if (!std::isfinite(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

WellSet::WellSet(int32_t rows, int32_t columns)
{
    resize(rows, columns);
}

int32_t WellSet::setMaskAt(int32_t row, int32_t column, int value)
{
    mask_.at(row, column) = value;
    // Answers the row-major index: on a 12-column plate, row 2 column 3 gives 27.
    return row * mask_.getColumns() + column;
}

void WellSet::resize(int32_t rows, int32_t columns)
{
    mask_.resize(rows, columns);
    for (int32_t i = 0; i < mask_.cellCount(); ++i)
        mask_.at(i) = 1;
}

std::vector<int32_t> WellSet::getSelectedWells() const
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < mask_.cellCount(); ++i)
        if (mask_.at(i) != 0)
            out.push_back(i);
    return out;
}

bool WellSet::operator==(const WellSet& other) const
{
    return name_ == other.name_ && description_ == other.description_ && type_ == other.type_ &&
           mask_ == other.mask_ && internalControl_ == other.internalControl_;
}

WellSet WellSet::unionOf(const WellSet& a, const WellSet& b)
{
    if (a.getRows() != b.getRows() || a.getColumns() != b.getColumns())
        throw 5;
    // The copy carries a's name, description, type and internal control; only the mask is
    // combined.
    WellSet out(a);
    for (int32_t i = 0; i < out.mask_.cellCount(); ++i)
        out.mask_.at(i) = (a.mask_.at(i) != 0 || b.mask_.at(i) != 0) ? 1 : 0;
    return out;
}

WellSet WellSet::intersectionOf(const WellSet& a, const WellSet& b)
{
    if (a.getRows() != b.getRows() || a.getColumns() != b.getColumns())
        throw 5;
    WellSet out(a);
    for (int32_t i = 0; i < out.mask_.cellCount(); ++i)
        out.mask_.at(i) = (a.mask_.at(i) != 0 && b.mask_.at(i) != 0) ? 1 : 0;
    return out;
}

std::string WellSet::toText() const
{
    BlockFile doc;
    doc.addRow({kMagic});
    doc.addRow({"name", name_});
    doc.addRow({"description", description_});
    doc.addRow({"type", stringPrintf("%d", type_)});
    doc.addRow({"rows", stringPrintf("%d", mask_.getRows())});
    doc.addRow({"columns", stringPrintf("%d", mask_.getColumns())});
    if (type_ == 2)
        doc.addRow({"internal_control", internalControl_});
    std::string bits;
    bits.reserve(static_cast<size_t>(mask_.cellCount()));
    for (int32_t i = 0; i < mask_.cellCount(); ++i)
        bits += mask_.at(i) == 1 ? '1' : '0';
    doc.addRow({"mask", bits});
    return doc.toText();
}

int WellSet::readText(const char* text, size_t length)
{
    if (!text)
        return 0;
    size_t n = 0;
    // The text used ends at length or at the first NUL, whichever comes first.
    while (n < length && text[n] != '\0')
        ++n;
    BlockFile doc;
    doc.parse(std::string(text, n));
    if (doc.getField(0, 0) != kMagic)
        return 0;
    name_ = doc.getValue("name");
    description_ = doc.getValue("description");
    type_ = readTruncated(doc.getValue("type"));
    // Missing or non-numeric sizes read as 0 through readTruncated; a negative count or a product
    // above kMaxPlateWells leaves an empty 0 x 0 mask.
    const int32_t columns = readTruncated(doc.getValue("columns"));
    const int32_t rows = readTruncated(doc.getValue("rows"));
    // Sizes no plate can have read as an empty mask.
    if (rows < 0 || columns < 0 || static_cast<int64_t>(rows) * columns > kMaxPlateWells)
        resize(0, 0);
    else
        resize(rows, columns);
    internalControl_ = doc.getValue("internal_control");
    const std::string bits = doc.getValue("mask");
    // A well takes 1 only where the mask text has '1' at its index; a short text leaves the rest
    // 0, e.g. "101" on a 2 x 3 grid gives 1,0,1,0,0,0.
    for (int32_t i = 0; i < mask_.cellCount(); ++i)
        mask_.at(i) = static_cast<size_t>(i) < bits.size() && bits[static_cast<size_t>(i)] == '1' ? 1 : 0;
    return 0;
}
