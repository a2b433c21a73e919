/*
 * Holds a run protocol: lid, control-mode and volume settings plus an ordered list of owned CStep
 * objects, and converts it to and from text. Writing always produces v3 text. Reading accepts the
 * v0.1a line format through unserialize_v1 and the v2/v3 format through unserialize_v2_v3, from a
 * file, a buffer or container entries. Each step keeps its list position in index and its first
 * program line in line, which renumber recomputes after every change. Goto steps refer to list
 * positions, so insertStep and removeStepAt shift their targets.
 */
#include "core/CProtocol.h"

#include "communication/utilities/ErrorInfo.h"
#include "communication/utilities/Logger.h"
#include "core/CLocale.h"
#include "core/CStepGoto.h"
#include "core/CStepGrad.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"

#include <cstdio>
#include <cstring>
#include <new>

using LumMonConfig::CStep;

namespace {

// fromText recognises v0.1a by prefix; unserialize_v2_v3 tells v2 from v3 by the first line and
// tries v3 first.
const char kMagicV01a[] = "zvk Protocol File v0.1a";
const char kMagicV2[] = "zvk Protocol File v2";
const char kMagicV3[] = "zvk Protocol File v3";

// lineAt copies the current line up to the end nextLine reports, and skipLine returns where
// nextLine says the following line begins.
std::string lineAt(const char* text)
{
    const char* end = nullptr;
    const char* next = nullptr;
    nextLine(text, end, next);
    return std::string(text, static_cast<size_t>(end - text));
}

const char* skipLine(const char* text)
{
    const char* end = nullptr;
    const char* next = nullptr;
    nextLine(text, end, next);
    return next;
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "forever", or "h:m:s" (missing parts 0) as seconds.
void readTimeWord(const char* word, int32_t& seconds, bool* forever)
{
    if (forever && std::strcmp(word, "forever") == 0) {
        *forever = true;
        seconds = 0;
        return;
    }
    // Missing parts stay 0, so "0:1:30" gives 90 seconds and "2" gives 7200; a word with no number
    // gives 0. Only callers that pass forever can get "forever"; for the others it reads as 0
    // seconds.
    int h = 0;
    int m = 0;
    int s = 0;
    std::sscanf(word, "%d:%d:%d", &h, &m, &s);
    // The 64-bit arithmetic before narrowing keeps large hour counts from overflowing int.
    seconds = static_cast<int32_t>(static_cast<int64_t>(h) * 3600 + static_cast<int64_t>(m) * 60 + s);
    if (forever)
        *forever = false;
}

bool outside(float v, float lo, float hi) { return v < lo || v > hi; }
bool outside(int32_t v, int32_t lo, int32_t hi) { return v < lo || v > hi; }
bool outsideU(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo || v > hi; }
// The limits are unsigned and are converted to float before the comparison.
bool outsideLid(float v, uint32_t lo, uint32_t hi)
{
    return v < static_cast<float>(lo) || v > static_cast<float>(hi);
}

}  // namespace

CProtocol::CProtocol() = default;

// The copy goes through operator=, which resets to the defaults before copying.
CProtocol::CProtocol(const CProtocol& other)
{
    *this = other;
}

CProtocol::~CProtocol() = default;

CProtocol& CProtocol::operator=(const CProtocol& other)
{
    if (this == &other)
        return *this;
    // reset drops the old steps before the other protocol's steps are cloned, so each copy owns
    // its own steps; the result is marked modified.
    reset();
    volume_ = other.volume_;
    lidMode_ = other.lidMode_;
    lidTemperature_ = other.lidTemperature_;
    lidShutoff_ = other.lidShutoff_;
    controlMode_ = other.controlMode_;
    for (const auto& step : other.steps_)
        appendStep(step->clone());
    modified_ = true;
    return *this;
}

void CProtocol::reset()
{
    // The defaults are control mode 0, a constant lid at 100.0 with shutoff 30.0, and volume 50.
    modified_ = true;
    controlMode_ = 0;
    lidMode_ = 1;
    lidTemperature_ = 100.0f;
    lidShutoff_ = 30.0f;
    volume_ = 50;
    volumeRead_ = false;
    steps_.clear();
}

void CProtocol::clearSteps()
{
    // Unlike reset, this keeps every setting and leaves modified_ untouched; shrink_to_fit also
    // gives back the capacity.
    steps_.clear();
    steps_.shrink_to_fit();
}

void CProtocol::setVolume(int32_t volume)
{
    volume_ = volume;
    modified_ = true;
}

void CProtocol::setLidMode(int32_t mode)
{
    lidMode_ = mode;
    modified_ = true;
}

void CProtocol::setControlMode(int32_t mode)
{
    controlMode_ = mode;
    modified_ = true;
}

void CProtocol::setLidVal(int which, float value)
{
    // Neither branch sets modified_, unlike the other setters; any other value of which is only
    // logged.
    if (which == 0) {
        lidTemperature_ = value;
    } else if (which == 1) {
        lidShutoff_ = value;
    } else {
        LogDiag("CProtocol::setLidVal:: unknown");
    }
}

bool CProtocol::getStep(int i, CStep*& step) const
{
    // The unsigned cast turns a negative i into a large value, so one comparison rejects both
    // ends; on failure step is set to nullptr.
    if (static_cast<unsigned>(i) < steps_.size()) {
        step = steps_[static_cast<size_t>(i)].get();
        return true;
    }
    step = nullptr;
    return false;
}

CStep* CProtocol::stepAt(int i) const
{
    if (i < 0 || i >= getStepCount())
        return nullptr;
    return steps_[static_cast<size_t>(i)].get();
}

std::vector<int> CProtocol::findStepsOfType(int32_t type) const
{
    std::vector<int> out;
    for (size_t i = 0; i < steps_.size(); ++i)
        if (steps_[i]->type == type)
            out.push_back(static_cast<int>(i));
    return out;
}

void CProtocol::renumber()
{
    int32_t line = 1;
    for (auto& step : steps_) {
        step->line = line;
        line += step->programStepCount();
    }
}

int CProtocol::programStepCount() const
{
    int n = 0;
    for (const auto& step : steps_)
        n += step->programStepCount();
    return n;
}

CStep* CProtocol::addStep(int32_t type, int position)
{
    // Returns a pointer the list keeps owning, or nullptr when CStep::create gives no step for the
    // type; a position outside the list appends.
    std::unique_ptr<CStep> step(CStep::create(type));
    if (!step)
        return nullptr;
    CStep* raw = step.get();
    const int count = getStepCount();
    if (position >= 0 && position < count) {
        raw->index = position;
        steps_.insert(steps_.begin() + position, std::move(step));
    } else {
        raw->index = count;
        steps_.push_back(std::move(step));
    }
    renumber();
    return raw;
}

int CProtocol::insertStep(CStep* step)
{
    // Ownership is taken at once, so the step is released even when the insertion throws.
    std::unique_ptr<CStep> owned(step);
    if (!owned)
        return 0;
    try {
        // The step's own index is its position, clamped to 0..count. Later steps move down by one,
        // and a goto target at or after the position follows its step: inserting at 2 turns target
        // 3 into 4 and leaves target 1.
        int at = owned->index;
        if (at < 0)
            at = 0;
        if (at > getStepCount())
            at = getStepCount();
        owned->index = at;
        steps_.insert(steps_.begin() + at, std::move(owned));
        for (size_t k = static_cast<size_t>(at) + 1; k < steps_.size(); ++k) {
            CStep* later = steps_[k].get();
            later->index += 1;
            if (later->type == CStep::kGoto) {
                auto* g = static_cast<LumMonConfig::CStepGoto*>(later);
                if (g->target >= at)
                    g->target += 1;
            }
        }
        modified_ = true;
        renumber();
        return 0;
    } catch (...) {
        return -1;
    }
}

int CProtocol::appendStep(CStep* step)
{
    std::unique_ptr<CStep> owned(step);
    if (!owned)
        return 0;
    try {
        steps_.push_back(std::move(owned));
        modified_ = true;
        renumber();
        return 0;
    } catch (...) {
        return -1;
    }
}

int CProtocol::removeStep(int i)
{
    try {
        return removeStepAt(i);
    } catch (...) {
        return -1;
    }
}

int CProtocol::removeStepAt(int i)
{
    // An index out of range, or the End step, is refused quietly with 0.
    if (i < 0 || i >= getStepCount() || steps_[static_cast<size_t>(i)]->type == CStep::kEnd)
        return 0;
    modified_ = true;
    steps_.erase(steps_.begin() + i);
    int emptyLoop = -1;
    // Example: with steps T, T, G and G's target 1, removing 1 leaves G at position 1 with target
    // 1, so the recursive call removes G too.
    for (size_t k = static_cast<size_t>(i); k < steps_.size(); ++k) {
        CStep* later = steps_[k].get();
        later->index -= 1;
        if (later->type == CStep::kGoto) {
            auto* g = static_cast<LumMonConfig::CStepGoto*>(later);
            if (g->target > i)
                g->target -= 1;
            // The loop's body is gone: the goto would jump onto itself.
            if (g->target == static_cast<int32_t>(k))
                emptyLoop = static_cast<int>(k);
        }
    }
    renumber();
    if (emptyLoop >= 0)
        return removeStepAt(emptyLoop);
    return 0;
}

bool CProtocol::isPlateReadAt(int n) const
{
    if (n < 1)
        return false;
    for (size_t k = 0; k < steps_.size(); ++k) {
        if (steps_[k]->line > n) {
            if (k == 0)
                return false;
            const CStep* holder = steps_[k - 1].get();
            if (holder->type == CStep::kMeltCurve)
                return n == holder->line + 1;
            return holder->isPlateRead();
        }
    }
    return false;
}

std::string CProtocol::toText() const
{
    // The scope makes "%.1f" write a point whatever the process locale.
    kvcore::CLocaleScope c;
    std::string s;
    // The layout is the magic, a blank line, "N zvk", the C and L settings, each step's own text,
    // "E", and "V" with the volume, every line CRLF-terminated. A lid mode other than 0 or 1 is
    // written as T.
    s += kMagicV3;
    s += "\r\n\r\nN zvk\r\n";
    s += controlMode_ == 0 ? "C C\r\n" : "C B\r\n";
    if (lidMode_ == 0)
        s += "L O\r\n";
    else if (lidMode_ == 1)
        s += FormatString("L C %.1f %.1f\r\n", lidTemperature_, lidShutoff_);
    else
        s += FormatString("L T %.1f %.1f\r\n", lidTemperature_, lidShutoff_);
    for (const auto& step : steps_)
        s += step->toText();
    s += "E\r\n";
    s += FormatString("V %i\r\n", volume_);
    return s;
}

int CProtocol::toBuffer(char*& out) const
{
    const std::string s = toText();
    // The buffer holds the text and its terminating NUL and is allocated with new[], so the caller
    // releases it with delete[].
    out = new char[s.size() + 1];
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

int CProtocol::saveFile(const char* path) const
{
    if (!path)
        return -1;
    // Never over the old file in place: a failure keeps the previous protocol.
    // User data: readable by its owner only.
    return kvplat::saveFile(path, toText(), nullptr, 0600) ? 0 : -1;
}

int CProtocol::fromText(const char* text)
{
    // A null text answers kNoMagic. Anything that does not start with the v0.1a magic goes to the
    // v2/v3 reader, which checks its own magic.
    if (!text)
        return kNoMagic;
    if (std::strncmp(text, kMagicV01a, std::strlen(kMagicV01a)) == 0)
        return unserialize_v1(text);
    return unserialize_v2_v3(text);
}

int CProtocol::loadFile(const char* path)
{
    // Only a regular file, and never more than a protocol can be.
    std::string buffer;
    if (!path || !kvplat::readFileBounded(path, buffer, kMaxTextFile))
        return -1;
    const int result = fromText(buffer.c_str());
    // modified_ is cleared whatever fromText answers, so a partial load also counts as unmodified.
    modified_ = false;
    return result;
}

int CProtocol::unserialize_v2_v3(const char* text)
{
    try {
        kvcore::CLocaleScope c;
        // reset comes first, so an error return leaves the defaults together with the settings and
        // steps read up to that line.
        reset();
        const std::string first = lineAt(text);
        int version = 0;
        if (std::strncmp(first.c_str(), kMagicV3, first.size()) == 0)
            version = 3;
        else if (std::strncmp(first.c_str(), kMagicV2, first.size()) == 0)
            version = 2;
        else
            return kNoMagic;

        const char* p = skipLine(text);
        while (*p != '\0') {
            const char* lineStart = p;
            const std::string line = lineAt(p);
            p = skipLine(p);
            // The letter is line[0] and the value letter is line[2], after one separator: "L C
            // 100.0 30.0" sets lid mode 1 and reads both numbers from position 3.
            const char third = line.size() >= 3 ? line[2] : '\0';
            switch (line.empty() ? '\0' : line[0]) {
            case 'C':
                if (third == 'B')
                    controlMode_ = 1;
                else if (third == 'C')
                    controlMode_ = 0;
                else
                    return kBadSettingLine;
                break;
            case 'L':
                if (third == 'O') {
                    lidMode_ = 0;
                } else if (third == 'C' || third == 'T') {
                    lidMode_ = third == 'C' ? 1 : 2;
                    std::sscanf(line.c_str() + 3, "%f %f", &lidTemperature_, &lidShutoff_);
                } else {
                    return kBadSettingLine;
                }
                break;
            case 'V': {
                if (version == 2)
                    return kVolumeInVersion2;
                // %i follows C prefixes, so "V 050" gives 40 and "V 0x10" gives 16.
                int v = 0;
                if (std::sscanf(line.c_str(), "V %i", &v) != 1)
                    return kVolumeWithoutNumber;
                volume_ = v;
                volumeRead_ = true;
                break;
            }
            case 'T':
            case 'R':
            case 'G':
            case 'M':
            case 'P': {
                int options = 0;
                // The count after the step letter tells how many option lines follow. They are
                // skipped here so the dispatch never sees them, and the step's fromText gets the
                // text from lineStart, its own line included.
                if (std::sscanf(line.c_str() + 1, "%i", &options) != 1)
                    return kNoOptionCount;
                for (int k = 0; k < options && *p != '\0'; ++k)
                    p = skipLine(p);
                const int32_t type = line[0] == 'T'   ? CStep::kTemperature
                                     : line[0] == 'R' ? CStep::kGradient
                                     : line[0] == 'G' ? CStep::kGoto
                                     : line[0] == 'M' ? CStep::kMeltCurve
                                                      : CStep::kPlateRead;
                CStep* step = addStep(type, -1);
                // A step that fails to read is removed from the end again, so the list keeps only
                // steps that read.
                if (step->fromText(lineStart) != 0) {
                    steps_.pop_back();
                    renumber();
                    return kBadStep;
                }
                break;
            }
            // Other lines, the "N" and "E" lines among them, are ignored; the End step is appended
            // after the loop.
            default:
                break;
            }
        }
        addStep(CStep::kEnd, -1);
        return kReadOk;
    } catch (...) {
        // Out of memory while reading: the load fails, the program goes on.
        LogDiag("protocol.cpp::unserialize_v2_v3::catch ...");
        return -1;
    }
}

int CProtocol::unserialize_v1(const char* text)
{
    try {
        kvcore::CLocaleScope c;
        reset();
        const std::string first = lineAt(text);
        if (std::strncmp(first.c_str(), kMagicV01a, first.size()) != 0)
            return kNoMagic;
        // The v0.1a layout is the magic, a user line, the control line, the lid line, then
        // numbered step lines up to END.
        const char* p = skipLine(text);
        p = skipLine(p);  // "user: " line

        const std::string control = lineAt(p);
        p = skipLine(p);
        if (startsWith(control, "Sample Calculation"))
            controlMode_ = 0;
        else if (startsWith(control, "Block Calculation"))
            controlMode_ = 1;
        else
            return kBadSettingLine;

        const std::string lid = lineAt(p);
        p = skipLine(p);
        if (startsWith(lid, "Off")) {
            lidMode_ = 0;
        } else if (startsWith(lid, "Constant") || startsWith(lid, "Tracking")) {
            lidMode_ = startsWith(lid, "Constant") ? 1 : 2;
            std::sscanf(lid.c_str(), "Constant %fC; Shutoff < %fC", &lidTemperature_, &lidShutoff_);
        } else {
            return kBadSettingLine;
        }

        // type is the keyword's position plus one, so this order must follow the CStep type
        // numbers compared below; a line that matches no keyword gives 0 and is skipped.
        static const char* const keywords[] = {"END",     "Gradient", "Incubate", "Goto", "Perform Melting Curve",
                                               "Plate Read"};
        while (*p != '\0') {
            const std::string line = lineAt(p);
            p = skipLine(p);
            // Drop the step number "%d. " and one further space.
            size_t at = 0;
            int consumed = 0;
            if (std::sscanf(line.c_str(), "%*d. %n", &consumed) == 0 && consumed > 0)
                at = static_cast<size_t>(consumed);
            if (at < line.size() && line[at] == ' ')
                ++at;
            const std::string rest = line.substr(at);
            int type = 0;
            for (int k = 0; k < 6; ++k) {
                if (startsWith(rest, keywords[k])) {
                    type = k + 1;
                    break;
                }
            }
            if (type == CStep::kEnd)
                break;
            // Time words are read with a 20-character limit into this 21-byte buffer.
            char word[21] = {0};
            switch (type) {
            case CStep::kGradient: {
                auto* g = static_cast<LumMonConfig::CStepGrad*>(addStep(CStep::kGradient, -1));
                std::sscanf(rest.c_str(), "Gradient From %f C to %f C for %20s", &g->low, &g->high, word);
                int32_t seconds = 0;
                readTimeWord(word, seconds, &g->forever);
                g->time.set(seconds);
                break;
            }
            case CStep::kTemperature: {
                auto* t = static_cast<LumMonConfig::CStepTemp*>(addStep(CStep::kTemperature, -1));
                std::sscanf(rest.c_str(), "Incubate at %f C for %20s", &t->temperature, word);
                int32_t seconds = 0;
                readTimeWord(word, seconds, &t->forever);
                t->time.set(seconds);
                // Option lines after an incubate line are consumed one by one. The first line that
                // is not an option stops the loop unread, so it is handled as the next step.
                while (*p != '\0') {
                    const std::string option = lineAt(p);
                    char kind[21] = {0};
                    if (std::sscanf(option.c_str(), " Option: %20s", kind) != 1)
                        break;
                    p = skipLine(p);
                    if (std::strcmp(kind, "Manual") == 0) {
                        t->rateEnabled = true;
                        std::sscanf(option.c_str(), " Option: Manual Ramp Rate :%f C / Second", &t->rate);
                    } else if (std::strcmp(kind, "Increment") == 0) {
                        t->incrementEnabled = true;
                        std::sscanf(option.c_str(), " Option: Increment Temperature: Increase by %f C / Cycle",
                                    &t->increment);
                    } else if (std::strcmp(kind, "Extend") == 0) {
                        t->extendEnabled = true;
                        float extend = 0.0f;
                        std::sscanf(option.c_str(), " Option: Extend Time: Increase by %f Seconds / Cycle", &extend);
                        // The extend value is read as a float and truncated: 2.5 seconds becomes
                        // 2.
                        t->extend = static_cast<int32_t>(extend);
                    } else if (std::strcmp(kind, "Beep") == 0) {
                        t->beep = true;
                    }
                }
                break;
            }
            case CStep::kGoto: {
                auto* g = static_cast<LumMonConfig::CStepGoto*>(addStep(CStep::kGoto, -1));
                int target = 0;
                if (std::sscanf(rest.c_str(), "Goto Line %d For %d Times More", &target, &g->count) >= 1)
                    g->target = target - 1;
                break;
            }
            case CStep::kMeltCurve: {
                auto* m = static_cast<LumMonConfig::CStepMC*>(addStep(CStep::kMeltCurve, -1));
                std::sscanf(rest.c_str(),
                            "Perform Melting Curve from %f C to %f C ; read every %f C; hold for %20s between reads.",
                            &m->start, &m->end, &m->increment, word);
                readTimeWord(word, m->hold, nullptr);
                break;
            }
            case CStep::kPlateRead:
                addStep(CStep::kPlateRead, -1);
                break;
            default:
                break;
            }
        }
        // The End step is appended whether or not an END line was seen.
        addStep(CStep::kEnd, -1);
        return kReadOk;
    } catch (...) {
        LogDiag("protocol.cpp::unserialize_v1::catch ...");
        return -1;
    }
}

std::vector<std::string> CProtocol::validate(const ProtocolLimits& limits) const
{
    kvcore::CLocaleScope c;
    std::vector<std::string> out;
    if (lidMode_ == 2 && !limits.trackingLidSupported)
        out.push_back("General: Instrument does not support Lid Tracking option.");
    // The cast makes a negative volume a value of at least 2^31, so it is reported unless
    // volumeMax reaches that high.
    if (outsideU(static_cast<uint32_t>(volume_), limits.volumeMin, limits.volumeMax))
        out.push_back("General: Reaction Volume is out of range.");
    if (lidMode_ == 1) {
        if (outsideLid(lidTemperature_, limits.constantLidMin, limits.constantLidMax))
            out.push_back("General: Constant Lid Temperature is out of range.");
        if (outsideLid(lidShutoff_, limits.constantShutoffMin, limits.constantShutoffMax))
            out.push_back("General: Constant Lid Shutoff Temperature is out of range.");
    }
    // When tracking is unsupported, only the support message is given, without range checks.
    if (lidMode_ == 2 && limits.trackingLidSupported) {
        if (outsideLid(lidTemperature_, limits.trackingLidMin, limits.trackingLidMax))
            out.push_back("General: Tracking Lid Temperature is out of range.");
        if (outsideLid(lidShutoff_, limits.trackingShutoffMin, limits.trackingShutoffMax))
            out.push_back("General: Tracking Lid Shutoff Temperature is out of range.");
    }
    for (size_t k = 0; k < steps_.size(); ++k) {
        // Messages number the steps from 1 by list position.
        const int n = static_cast<int>(k) + 1;
        const CStep* step = steps_[k].get();
        switch (step->type) {
        case CStep::kTemperature: {
            const auto* t = static_cast<const LumMonConfig::CStepTemp*>(step);
            if (outside(t->temperature, limits.temperatureMin, limits.temperatureMax))
                out.push_back(FormatString("Step %d:  Temperature is out of range.", n));
            if (!t->forever && outside(t->time.get(), limits.timeMin, limits.timeMax))
                out.push_back(FormatString("Step %d:  Time is out of range.", n));
            if (t->rateEnabled && outside(t->rate, limits.rateMin, limits.rateMax))
                out.push_back(FormatString("Step %d:  Ramp Rate is out of range.", n));
            if (t->extendEnabled && outside(t->extend, limits.extendMin, limits.extendMax))
                out.push_back(FormatString("Step %d:  Extend Time is out of range.", n));
            if (t->incrementEnabled && outside(t->increment, limits.incrementMin, limits.incrementMax))
                out.push_back(FormatString("Step %d:  Extend Temperature is out of range.", n));
            break;
        }
        case CStep::kGradient: {
            const auto* g = static_cast<const LumMonConfig::CStepGrad*>(step);
            if (outside(g->low, limits.gradientMin, limits.gradientMax))
                out.push_back(FormatString("Step %d:  Low Temperature is out of range.", n));
            if (outside(g->high, limits.gradientMin, limits.gradientMax))
                out.push_back(FormatString("Step %d:  High Temperature is out of range.", n));
            // A reversed pair is reported instead of the spread, which would be negative.
            if (g->low > g->high)
                out.push_back(FormatString("Step %d:  Low Temperature is above High Temperature.", n));
            else if (g->high - g->low > limits.gradientMaxSpread)
                out.push_back(FormatString("Step %d:  The difference between the Low and High Temperatures exceeds %g C.",
                                           n, static_cast<double>(limits.gradientMaxSpread)));
            if (!g->forever && outside(g->time.get(), limits.gradientTimeMin, limits.gradientTimeMax))
                out.push_back(FormatString("Step %d:  Time is out of range.", n));
            if (g->extendEnabled && outside(g->extend, limits.gradientExtendMin, limits.gradientExtendMax))
                out.push_back(FormatString("Step %d:  Extend Time is out of range.", n));
            break;
        }
        case CStep::kGoto: {
            const auto* g = static_cast<const LumMonConfig::CStepGoto*>(step);
            if (outside(g->count, limits.loopCountMin, limits.loopCountMax))
                out.push_back(FormatString("Step %d:  Loop Count is out of range.", n));
            break;
        }
        case CStep::kMeltCurve: {
            const auto* m = static_cast<const LumMonConfig::CStepMC*>(step);
            if (outside(m->start, limits.meltMin, limits.meltMax))
                out.push_back(FormatString("Step %d:  Start Temperature is out of range.", n));
            if (outside(m->end, limits.meltMin, limits.meltMax))
                out.push_back(FormatString("Step %d:  End Temperature is out of range.", n));
            if (outside(m->increment, limits.meltIncrementMin, limits.meltIncrementMax))
                out.push_back(FormatString("Step %d:  Temperature Increment is out of range.", n));
            if (outside(m->hold, limits.meltHoldMin, limits.meltHoldMax))
                out.push_back(FormatString("Step %d:  Hold Time is out of range.", n));
            break;
        }
        default:
            break;
        }
    }
    return out;
}

int CProtocol::writeToContainer(CzvkFile& container, const char* name) const
{
    if (!name)
        return -1;
    const std::string text = toText();
    // The text is written without a terminating NUL; a null name answers -1.
    return container.writeEntry(name, text.data(), static_cast<int32_t>(text.size()), true) ? 0 : -1;
}

int CProtocol::loadFromContainer(CzvkFile& container)
{
    auto readWhole = [&container](const char* name, std::string& out) {
        DaziEntry entry;
        if (!container.findEntry(name, entry))
            return false;
        // A negative size reads as empty, and an empty entry succeeds without calling readEntry.
        out.assign(static_cast<size_t>(entry.size < 0 ? 0 : entry.size), '\0');
        return out.empty() || container.readEntry(name, out.data(), static_cast<int32_t>(out.size()));
    };
    DaziEntry entry;
    // The two-entry layout takes precedence over "prot0:source". Its entries are joined behind the
    // v0.1a magic and a user line, which unserialize_v1 skips, and c_str() stops each part at its
    // first NUL.
    if (container.findEntry("ProtocolSettings", entry) && container.findEntry("ProtocolContents", entry)) {
        std::string settings;
        std::string contents;
        if (!readWhole("ProtocolSettings", settings) || !readWhole("ProtocolContents", contents))
            return kEntryUnreadable;
        const std::string text =
            std::string(kMagicV01a) + "\nuser: Default\n" + settings.c_str() + "\n" + contents.c_str() + "\n";
        return fromText(text.c_str());
    }
    if (container.findEntry("prot0:source", entry)) {
        std::string text;
        if (!readWhole("prot0:source", text))
            return kEntryUnreadable;
        return fromText(text.c_str());
    }
    return kNoMagic;
}
