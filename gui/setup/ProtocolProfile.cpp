/*
 * Derives a model's protocol limits, words the refusal for a list of violations, and simulates a
 * run into time and temperature points. CalcProtocolProfile walks the steps from the first and
 * follows gotos for their loops. ProfileWalk keeps the clock, the two temperatures and the bounds
 * on points and goto passes. Each step kind adds points through addHold, walkMeltingCurve or a
 * plate read. The walk can also record when a given step and cycle is first reached;
 * EstimateRemainingTime subtracts that time from the end.
 */
#include "gui/setup/ProtocolProfile.h"

#include "communication/utilities/Logger.h"
#include "core/CStepGoto.h"
#include "core/CStepGrad.h"
#include "core/CStepMC.h"
#include "core/CStepTemp.h"

#include <cmath>
#include <cstring>
#include <limits>

ProtocolLimits GetProtocolLimits(const char* model)
{
    // With a null model the current slot's type is read, and slotModel keeps that string alive
    // while model points into it.
    const std::string slotModel = model ? std::string() : SlotMachineType();
    if (!model)
        model = slotModel.c_str();
    const bool petilux = std::strcmp(model, kPetiluxModel) == 0;
    ProtocolLimits l;
    l.volumeMin = 1;
    l.volumeMax = 100;
    l.trackingLidSupported = petilux ? 0 : 1;
    // For the compared model the tracking lid is unsupported and its ranges are not set here.
    if (!petilux) {
        l.trackingLidMin = 1;
        l.trackingLidMax = 45;
        l.trackingShutoffMin = 1;
        l.trackingShutoffMax = 50;
    }
    l.constantLidSupported = 1;
    l.constantLidMin = 30;
    l.constantLidMax = 110;
    l.constantShutoffMin = 1;
    l.constantShutoffMax = 50;
    l.temperatureMin = 0.0f;
    l.temperatureMax = petilux ? 99.9f : 105.0f;
    l.timeMin = 1;
    l.timeMax = 64800;
    l.rateMin = 0.1f;
    l.rateMax = 2.5f;
    l.extendMin = -60;
    l.extendMax = 60;
    l.incrementMin = -10.0f;
    l.incrementMax = 10.0f;
    l.gradientMin = petilux ? 35.0f : 30.0f;
    l.gradientMax = petilux ? 99.0f : 105.0f;
    l.gradientMaxSpread = petilux ? 16.0f : 24.0f;
    l.gradientTimeMin = 1;
    l.gradientTimeMax = 64800;
    l.gradientExtendMin = -60;
    l.gradientExtendMax = 60;
    l.meltMin = 0.0f;
    l.meltMax = petilux ? 99.9f : 105.0f;
    l.meltHoldMin = 1;
    l.meltHoldMax = 64800;
    l.meltIncrementMin = 0.1f;
    l.meltIncrementMax = 10.0f;
    l.loopCountMin = 1;
    l.loopCountMax = 99;
    return l;
}

std::string ProtocolRefusalMessage(const std::vector<std::string>& violations)
{
    if (violations.empty())
        return std::string();
    // At most ten violations are listed: twelve give ten lines followed by "(more...)".
    constexpr size_t kListed = 10;
    std::string text = "The current protocol will not run on the selected instrument for the following reasons:\n\n";
    for (size_t i = 0; i < violations.size() && i < kListed; ++i)
        text += violations[i] + "\n";
    if (violations.size() > kListed)
        text += "(more...)\n";
    text += "\nThese must be corrected before starting a run.";
    return text;
}

namespace {

constexpr float kStartTemperature = 25.0f;
constexpr double kDefaultRate = 1.5;  // C/s heating; cooling runs at half
// An endless hold is counted as 60 s, both in the walk and when EstimateRemainingTime takes it
// back out.
constexpr int64_t kInfiniteHold = 60;
constexpr int64_t kHoldMin = 1;
constexpr int64_t kHoldMax = 64800;

// The walk's clock and temperatures, and the bound on its length.
class ProfileWalk {
public:
    ProfileWalk(std::vector<ProfilePoint>& points, int plateReadMs)
        : points_(points), plateReadMs_(plateReadMs < 0 ? 0 : plateReadMs)
    {
    }

    bool stopped() const { return stopped_; }
    int64_t time() const { return time_; }
    float a = kStartTemperature;
    float b = kStartTemperature;

    // Adds a point at the current time plus offset; false (and stopped) once
    // the bound is reached or the time no longer fits.
    bool add(int64_t offset, float ta, float tb, bool plateRead = false, bool infinite = false)
    {
        if (stopped_)
            return false;
        const int64_t at = time_ + offset;
        // Every point's time must fit an int32; the first that does not ends the walk.
        if (at > std::numeric_limits<int32_t>::max() || at < std::numeric_limits<int32_t>::min())
            return stop("a time beyond the clock's range");
        if (static_cast<int64_t>(points_.size()) >= kMaxProfilePoints)
            return stop("one million points");
        points_.push_back(ProfilePoint{static_cast<int32_t>(at), ta, tb, plateRead, infinite});
        return true;
    }
    // One pass over a goto step; false (and stopped) once the bound is reached.
    bool countGotoPass()
    {
        // Goto passes share the one-million bound, so a loop that never finishes still ends the
        // walk.
        if (++gotoPasses_ >= kMaxProfilePoints)
            return stop("one million goto passes");
        return true;
    }
    void advance(int64_t seconds) { time_ += seconds; }
    // Adds the plate-read time: its whole seconds, and one more second for
    // every full 1000 ms its remainders add up to.
    void addPlateRead()
    {
        // For example, 1500 ms: the first read adds 1 s and keeps 500 ms; the second adds 1 s, and
        // its remainder reaches 1000, so one more second makes 3 s for two reads.
        time_ += plateReadMs_ / 1000;
        remainderMs_ += plateReadMs_ % 1000;
        while (remainderMs_ >= 1000) {
            remainderMs_ -= 1000;
            ++time_;
        }
    }
    // Whole seconds from the current temperature A to target at rate
    // (halved when cooling); -1 (and stopped) when it is no usable number.
    int64_t rampTo(float target, double rate)
    {
        const double from = a;
        const double to = target;
        // Cooling runs at half the rate: from 95 to 55 at 1.5, the rate is 0.75 and 40 / 0.75
        // rounds to 53 s.
        if (from > to)
            rate /= 2.0;
        const double seconds = std::fabs((to - from) / rate);
        // A zero rate gives an infinite time, which stops the walk here.
        if (!std::isfinite(seconds) || seconds > static_cast<double>(std::numeric_limits<int32_t>::max())) {
            stop("a ramp time beyond the clock's range");
            return -1;
        }
        return std::llround(seconds);
    }

private:
    bool stop(const char* why)
    {
        // Only the first stop is logged; later calls just return false.
        if (!stopped_)
            LogDiagF("CalcProtocolProfile: the protocol's profile stops at %s (%zu points)", why, points_.size());
        stopped_ = true;
        return false;
    }

    std::vector<ProfilePoint>& points_;
    const int plateReadMs_;
    int64_t time_ = 0;
    int remainderMs_ = 0;
    int gotoPasses_ = 0;
    bool stopped_ = false;
};

// Hold of a temperature or gradient step: an endless hold counts 60 s; an
// extended hold grows by extend each cycle, kept within 1..64800 s.
int64_t holdSeconds(bool forever, int32_t time, bool extendEnabled, int32_t extend, int loop)
{
    if (forever)
        return kInfiniteHold;
    int64_t hold = time;
    if (extendEnabled) {
        // loop is the goto pass count, 0 on the first pass. For example, time 30, extend -10 and
        // loop 5 give -20, raised to 1.
        hold += static_cast<int64_t>(extend) * loop;
        if (hold < kHoldMin)
            hold = kHoldMin;
        if (hold > kHoldMax)
            hold = kHoldMax;
    }
    return hold;
}

// A held temperature pair: reached after ramp, held for hold (an endless
// hold marked half way).
void addHold(ProfileWalk& walk, int64_t ramp, int64_t hold, bool forever, float ta, float tb)
{
    // One point where the target is reached and one at the end of the hold; with hold 60, an
    // endless hold's marker sits 30 s after the ramp. The clock moves only after the points, since
    // they are offsets from the step's start.
    walk.add(ramp, ta, tb);
    if (forever)
        walk.add(ramp + hold / 2, ta, tb, false, true);
    walk.add(ramp + hold, ta, tb);
    walk.advance(ramp + hold);
    walk.a = ta;
    walk.b = tb;
}

void walkMeltingCurve(ProfileWalk& walk, const LumMonConfig::CStepMC& mc)
{
    const double start = mc.start;
    // The 0.001 lets an end reached by summed float increments still count; start 30, end 32,
    // increment 1 reads at 30, 31 and 32.
    const double last = static_cast<double>(mc.end) + 0.001;
    const double increment = mc.increment;
    // A curve that does not climb reads once, at its start.
    const bool climbs = increment > 0.0 && std::isfinite(increment);
    for (int64_t k = 0; !walk.stopped(); ++k) {
        const double at = start + static_cast<double>(k) * increment;
        // The negated test also ends the loop when at is NaN; a curve that does not climb stops
        // after k = 0.
        if (!(at <= last) || (k > 0 && !climbs))
            break;
        const float t = static_cast<float>(at);
        const int64_t ramp = walk.rampTo(t, kDefaultRate);
        if (ramp < 0)
            break;
        walk.advance(ramp);
        // Each temperature gets a point when reached, a plate-read point after mc.hold, and a
        // point once the read time has passed.
        walk.add(0, t, t);
        walk.advance(mc.hold);
        walk.add(0, t, t, true);
        walk.addPlateRead();
        walk.add(0, t, t);
        walk.a = t;
        walk.b = t;
    }
}

}  // namespace

std::vector<ProfilePoint> CalcProtocolProfile(const CProtocol& protocol, int plateReadMs, int targetStep,
                                              int targetCycle, int* targetTime)
{
    using LumMonConfig::CStep;
    std::vector<ProfilePoint> points;
    ProfileWalk walk(points, plateReadMs);
    if (targetTime)
        *targetTime = -1;
    // Every profile begins with a point at 25 degrees and time 0, so the result is never empty.
    walk.add(0, kStartTemperature, kStartTemperature);
    const int count = protocol.getStepCount();
    // An empty protocol, or one whose first step is END, is just that starting point.
    if (count == 0 || protocol.stepAt(0)->type == CStep::kEnd)
        return points;
    int loop = 0;
    int i = 0;
    while (i >= 0 && i < count && !walk.stopped()) {
        const CStep* step = protocol.stepAt(i);
        // The time is taken before the step runs, at the first step at or after targetStep while
        // loop is at least targetCycle.
        if (targetTime && *targetTime < 0 && i >= targetStep && loop >= targetCycle)
            *targetTime = static_cast<int>(walk.time());
        if (step->type == CStep::kEnd)
            break;
        int next = i + 1;
        switch (step->type) {
        case CStep::kTemperature: {
            const auto& s = static_cast<const LumMonConfig::CStepTemp&>(*step);
            float target = s.temperature;
            if (s.incrementEnabled)
                target += static_cast<float>(loop) * s.increment;
            const int64_t hold = holdSeconds(s.forever, s.time.get(), s.extendEnabled, s.extend, loop);
            // The step's own rate is used only when it is enabled and above zero.
            const double rate = s.rateEnabled && s.rate > 0.0f ? static_cast<double>(s.rate) : kDefaultRate;
            const int64_t ramp = walk.rampTo(target, rate);
            if (ramp >= 0)
                addHold(walk, ramp, hold, s.forever, target, target);
            break;
        }
        case CStep::kGradient: {
            const auto& s = static_cast<const LumMonConfig::CStepGrad&>(*step);
            const int64_t hold = holdSeconds(s.forever, s.time.get(), s.extendEnabled, s.extend, loop);
            // The ramp aims at the high temperature at the default rate; A holds high and B holds
            // low.
            const int64_t ramp = walk.rampTo(s.high, kDefaultRate);
            if (ramp >= 0)
                addHold(walk, ramp, hold, s.forever, s.high, s.low);
            break;
        }
        case CStep::kGoto: {
            const auto& s = static_cast<const LumMonConfig::CStepGoto&>(*step);
            if (!walk.countGotoPass())
                break;
            // One loop counter serves every goto. With count 3, the jumps come at loop 0, 1 and 2,
            // so the body runs 4 times before loop resets and the walk falls through.
            if (loop >= s.count) {
                loop = 0;
            } else if (s.target >= 0 && s.target < count) {
                ++loop;
                next = s.target;
            } else {
                LogDiagF("CalcProtocolProfile: goto at step %d targets step %d, which does not exist", i + 1,
                         s.target + 1);
                loop = 0;
            }
            break;
        }
        case CStep::kMeltCurve:
            walkMeltingCurve(walk, static_cast<const LumMonConfig::CStepMC&>(*step));
            break;
        case CStep::kPlateRead:
            walk.add(0, walk.a, walk.b, true);
            walk.addPlateRead();
            walk.add(0, walk.a, walk.b);
            break;
        default:
            break;
        }
        // The walk ends when next leaves the step range, at END, or when the walk has stopped.
        i = next;
    }
    return points;
}

int EstimateRemainingTime(const CProtocol& protocol, int step, int cycle, int plateReadMs)
{
    int target = -1;
    // The remaining time is the last point's time minus 60 s for each endless hold at or after the
    // target time, minus the target time.
    const std::vector<ProfilePoint> points = CalcProtocolProfile(protocol, plateReadMs, step, cycle, &target);
    if (points.empty())
        return 0;
    int64_t endless = 0;
    for (const ProfilePoint& p : points)
        if (p.infiniteHold && p.time >= target)
            ++endless;
    // A target never reached counts from 0. For example, end 1000, target 400 and one endless hold
    // after it give 1000 - 60 - 400 = 540.
    if (target < 0)
        target = 0;
    return static_cast<int>(static_cast<int64_t>(points.back().time) - kInfiniteHold * endless - target);
}
