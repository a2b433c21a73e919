/*
 * Implements one scatter-plot region: setters that raise the modified flag only when a value
 * really changes, the region stream, a text dump and a write-then-read self test. write emits the
 * identifier, version, five floats, the colour index, the name and the key. read takes the same
 * fields in the same order into locals and commits them only once every field has been read, so a
 * failed read never leaves a half-updated region; it resets the region to defaults instead.
 */
#include "analysis/AnalysisGroup.h"

#include "analysis/SerStream.h"
#include "communication/utilities/ErrorInfo.h"
#include "core/CLocale.h"

#include <cstring>
#include <new>
#include <utility>

// The swapped, listed and modified flags are copied too, so a copy reports the same axis order as
// its source; the copy constructor goes through here.
AnalysisGroup& AnalysisGroup::operator=(const AnalysisGroup& other)
{
    key_ = other.key_;
    name_ = other.name_;
    colorIndex_ = other.colorIndex_;
    focus1X_ = other.focus1X_;
    focus1Y_ = other.focus1Y_;
    focus2X_ = other.focus2X_;
    focus2Y_ = other.focus2Y_;
    sumDist_ = other.sumDist_;
    swapped_ = other.swapped_;
    listed_ = other.listed_;
    modified_ = other.modified_;
    return *this;
}

bool AnalysisGroup::operator==(const AnalysisGroup& other) const
{
    return key_ == other.key_ && name_ == other.name_ && colorIndex_ == other.colorIndex_ &&
           focus1X_ == other.focus1X_ && focus1Y_ == other.focus1Y_ && focus2X_ == other.focus2X_ &&
           focus2Y_ == other.focus2Y_ && sumDist_ == other.sumDist_ && listed_ == other.listed_;
}

void AnalysisGroup::setKey(const std::string& key)
{
    if (key != key_) {
        key_ = key;
        modified_ = true;
    }
}

void AnalysisGroup::setName(const std::string& name)
{
    if (name != name_) {
        name_ = name;
        modified_ = true;
    }
}

void AnalysisGroup::setColorIndex(int32_t index)
{
    if (index != colorIndex_) {
        colorIndex_ = index;
        modified_ = true;
    }
}

// Unlike the focus setters, this leaves modified_ as it is.
void AnalysisGroup::swapAxes()
{
    std::swap(focus1X_, focus1Y_);
    std::swap(focus2X_, focus2Y_);
}

std::vector<uint8_t> AnalysisGroup::write() const
{
    std::vector<uint8_t> out;
    try {
        // The 31 bytes cover the fixed fields: three text terminators, a 4-byte version, five
        // 4-byte floats and a 4-byte colour index (3 + 4 + 20 + 4).
        out.reserve(std::strlen(kStreamId) + name_.size() + key_.size() + 31);
        serstream::Writer w(out);
        w.text(kStreamId);
        w.u32(kStreamVersion);
        w.f32(focus1X_);
        w.f32(focus1Y_);
        w.f32(focus2X_);
        w.f32(focus2Y_);
        w.f32(sumDist_);
        w.i32(colorIndex_);
        w.text(name_);
        w.text(key_);
    } catch (const std::bad_alloc&) {
        // An empty result is how callers and selfTest detect a failed write.
        out.clear();
    }
    return out;
}

bool AnalysisGroup::read(const uint8_t* bytes, size_t length, size_t& consumed)
{
    consumed = 0;
    size_t reached = 0;
    try {
        // A null or empty buffer counts as a damaged stream; the int thrown is caught below like
        // any other stream failure.
        if (!bytes || length < 1) throw serstream::kStreamFailure;
        // Texts are taken from a copy whose last byte always ends a text.
        std::vector<uint8_t> copy(bytes, bytes + length);
        // The last byte becomes a terminator so strcmp and text() cannot run past the buffer; in a
        // well-formed stream that byte is already the key's NUL.
        copy.back() = 0;
        serstream::Reader r(copy.data(), copy.size());
        if (std::strcmp(reinterpret_cast<const char*>(copy.data()), kStreamId) != 0) throw serstream::kStreamFailure;
        r.skip(std::strlen(kStreamId) + 1);
        // reached holds the start of the field about to be read, so a failure reports where it
        // happened; a stream cut inside the second float gives 20 + 4 + 4 = 28.
        reached = r.position();
        if (r.u32() != kStreamVersion) throw serstream::kStreamFailure;
        float f[5];
        for (float& v : f) {
            reached = r.position();
            v = r.f32();
        }
        reached = r.position();
        const int32_t color = r.i32();
        reached = r.position();
        // Name and key each need at least their NUL, so fewer than two bytes cannot hold both.
        if (r.remaining() < 2) throw serstream::kStreamFailure;
        std::string name = r.text();
        reached = r.position();
        std::string key = r.text();
        // Fields are committed only here, after every read has succeeded.
        focus1X_ = f[0];
        focus1Y_ = f[1];
        focus2X_ = f[2];
        focus2Y_ = f[3];
        sumDist_ = f[4];
        colorIndex_ = color;
        name_ = std::move(name);
        key_ = std::move(key);
        consumed = r.position();
        modified_ = true;
        return true;
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    *this = AnalysisGroup();
    consumed = reached;
    modified_ = true;
    return false;
}

std::string AnalysisGroup::dump(int32_t level, int32_t width) const
{
    // No indent when level or width is not positive; level 3 with width 2 gives 6 blanks.
    const std::string in(size_t(level > 0 && width > 0 ? level * width : 0), ' ');
    const char* i = in.c_str();
    const kvcore::CLocaleScope cLocale;
    return FormatString("%skey: %s\n%sname: %s\n%sfocus1X: %f\n%sfocus1Y: %f\n%sfocus2X: %f\n%sfocus2Y: %f\n"
                        "%ssumDist: %f\n%scolorIndex: %d\n",
                        i, key_.c_str(), i, name_.c_str(), i, double(focus1X_), i, double(focus1Y_), i,
                        double(focus2X_), i, double(focus2Y_), i, double(sumDist_), i, colorIndex_);
}

bool AnalysisGroup::selfTest() const
{
    const std::vector<uint8_t> bytes = write();
    AnalysisGroup back;
    size_t consumed = 0;
    // back starts from defaults and listed is not streamed, so only a region whose listed flag is
    // off can pass.
    return !bytes.empty() && back.read(bytes.data(), bytes.size(), consumed) && back == *this;
}
