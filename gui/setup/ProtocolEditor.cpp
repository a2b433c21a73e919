/*
 * Edits a private copy of a protocol, one step at a time, for the protocol window. Load takes the
 * protocol, the instrument's limits and its model name. Select and BeginChange pick the step to
 * work on and mark it as the edited one. The Edited*Step methods turn that step into plain field
 * structures, and the Check*Step methods test fields against the limits, returning the first fault
 * with the field to focus. The Store* methods then either overwrite the edited step, when it is of
 * the same class, or insert a new step at the selection, and they end the edit. InsertRefusal,
 * ProfileRefusal and ValidationQuestion produce the messages that refuse or question a change.
 */
#include "gui/setup/ProtocolEditor.h"

#include "communication/utilities/ErrorInfo.h"
#include "core/CLocale.h"
#include "core/CStepGoto.h"
#include "core/CStepGrad.h"
#include "core/CStepMC.h"
#include "core/CStepPR.h"
#include "core/CStepTemp.h"
#include "gui/setup/ProtocolProfile.h"

#include <cstring>
#include <memory>
#include <new>

using LumMonConfig::CStep;

namespace {

// "%g" and "%d" messages in the C locale.
std::string limitText(const char* format, double value)
{
    // Switches to the C locale for the formatting, so "%g" of 0.5 prints with a decimal point.
    kvcore::CLocaleScope c;
    return FormatString(format, value);
}

std::string limitText(const char* format, int value) { return FormatString(format, value); }

StepFault fault(std::string message, StepField field) { return StepFault{std::move(message), field}; }

// Copies every field into the step. Rate, increment and extend are written even when their enable
// flags are off.
void fillTemp(LumMonConfig::CStepTemp& s, const TempStepFields& f)
{
    s.temperature = static_cast<float>(f.temperature);
    s.time.seconds = f.hold;
    s.forever = f.endless;
    s.rateEnabled = f.manualRamp;
    s.rate = static_cast<float>(f.rate);
    s.incrementEnabled = f.changeTemp;
    s.increment = static_cast<float>(f.increment);
    s.extendEnabled = f.changeTime;
    s.extend = f.extend;
    s.beep = f.beep;
}

void fillGrad(LumMonConfig::CStepGrad& s, const GradStepFields& f)
{
    s.low = static_cast<float>(f.low);
    s.high = static_cast<float>(f.high);
    s.time.seconds = f.hold;
    s.forever = f.endless;
    s.extendEnabled = f.changeTime;
    s.extend = f.extend;
    // Beep is cleared whatever the step held before, because the gradient fields carry no beep
    // value.
    s.beep = false;
}

void fillGoto(LumMonConfig::CStepGoto& s, const GotoStepFields& f)
{
    s.target = f.line - 1;
    s.count = f.count;
}

void fillMC(LumMonConfig::CStepMC& s, const MCStepFields& f)
{
    s.start = static_cast<float>(f.start);
    s.end = static_cast<float>(f.end);
    s.increment = static_cast<float>(f.increment);
    s.hold = f.hold;
}

// A plate read has no fields, so nothing is filled. The int parameter only gives Store a Fields
// type to deduce.
void fillPR(LumMonConfig::CStepPR&, const int&) {}

}  // namespace

ProtocolEditor::ProtocolEditor() = default;
ProtocolEditor::~ProtocolEditor() = default;

// Ends any edit in progress before the protocol copy is replaced, then selects step 0 again.
void ProtocolEditor::Load(const CProtocol& protocol, const ProtocolLimits& limits, const std::string& model)
{
    EndEdit();
    m_limits = limits;
    m_model = model;
    m_protocol = protocol;
    m_selectedStep = 0;
}

// Gives 0 for an index with no step, which the callers read as "no kind".
int ProtocolEditor::kindAt(int i) const
{
    const CStep* step = m_protocol.stepAt(i);
    return step ? step->type : 0;
}

// An out-of-range index, such as -1 or stepCount() itself, falls back to step 0.
void ProtocolEditor::Select(int i)
{
    m_selectedStep = i < 0 || i >= stepCount() ? 0 : i;
}

int ProtocolEditor::editedKind() const { return m_editedStep ? m_editedStep->type : 0; }

// Fails when the selection holds no step. Plate-read and end steps are marked Choosing and all
// others Changing. m_editedStep is set in both cases, so a later Store of the same class replaces
// that step.
bool ProtocolEditor::BeginChange()
{
    CStep* step = m_protocol.stepAt(m_selectedStep);
    if (!step)
        return false;
    m_editedStep = step;
    // A plate read opens no editor.
    m_state = step->type == kPlateRead || step->type == kEnd ? EditState::Choosing : EditState::Changing;
    return true;
}

// For each step, gives the index of the Goto or melt curve that contains it, with 0 meaning none.
// A backward Goto at i with target t marks steps t up to its own index with i: a Goto at 5
// targeting 2 sets map[2..5] = 5. A melt curve marks only itself, and a forward Goto marks
// nothing.
std::vector<int> ProtocolEditor::BuildLoopMap() const
{
    const int count = stepCount();
    std::vector<int> map(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const CStep* step = m_protocol.stepAt(i);
        if (step->type == kGoto) {
            const int target = static_cast<const LumMonConfig::CStepGoto*>(step)->target;
            const int line = step->index;
            if (target <= line)
                for (int k = target < 0 ? 0 : target; k <= line && k < count; ++k)
                    map[static_cast<size_t>(k)] = i;
        } else if (step->type == kMeltCurve) {
            map[static_cast<size_t>(i)] = i;
        }
    }
    return map;
}

// Counts steps the way the step limit does, with a melt curve as 3, and includes the step about to
// be added. For example, 30 plain steps, one melt curve and a new Goto give 30 + 3 + 1 = 34.
int ProtocolEditor::CountWith(int kind) const
{
    int count = kind == kMeltCurve ? 3 : 1;
    for (int i = 0; i < stepCount(); ++i)
        count += kindAt(i) == kMeltCurve ? 3 : 1;
    return count;
}

// Returns the message that refuses inserting `kind` at the selection, or "" when the step may go
// in. The count check applies to every kind; the loop checks apply only to Goto and melt curves.
// `before` is the loop holding the step just above the insert point, and `here` is the loop
// holding the step now selected.
std::string ProtocolEditor::InsertRefusal(int kind) const
{
    if (CountWith(kind) > kMaxCountedSteps)
        return "A protocol may not have more than 99 steps.\n\nNote: A melting curve is counted as 3 steps.";
    if (kind != kGoto && kind != kMeltCurve)
        return std::string();
    const std::vector<int> map = BuildLoopMap();
    const int count = stepCount();
    const int before = m_selectedStep > 0 && m_selectedStep - 1 < count ? map[static_cast<size_t>(m_selectedStep - 1)] : 0;
    const int here = m_selectedStep < count ? map[static_cast<size_t>(m_selectedStep)] : 0;
    // A Goto is refused as the first step. It is also refused when the step above it already lies
    // in a loop or is a melt curve; the message is chosen by what map points at.
    if (kind == kGoto) {
        if (m_selectedStep == 0)
            return "A Goto loop cannot be the first step in a protocol.";
        if (before != 0)
            return kindAt(before) == kMeltCurve ? "A Goto loop cannot contain a Melting Curve."
                                                : "A Goto loop cannot contain another Goto loop.";
        return std::string();
    }
    // The new curve sits inside a loop when both of its neighbours map to the same Goto. For
    // example, inserting at 4 within a loop covering 2..5 gives before = here = 5.
    if (before != 0 && before == here)
        return "A Melting Curve cannot be inserted within a Goto loop.";
    if (m_protocol.hasMeltCurve())
        return "There cannot be more than one melting curve in a protocol.";
    return std::string();
}

// Gradient fields start from their defaults; for kPetiluxModel the range starts at 35 to 45
// instead.
GradStepFields ProtocolEditor::NewGradStep() const
{
    GradStepFields f;
    if (m_model == kPetiluxModel) {
        f.low = 35.0;
        f.high = 45.0;
    }
    return f;
}

// Returns default fields when the edited step is not a temperature step. Rate, increment and
// extend keep their defaults unless the matching flag is on, so a disabled option shows the
// default rather than the stored value.
TempStepFields ProtocolEditor::EditedTempStep() const
{
    TempStepFields f;
    if (editedKind() != kTemperature)
        return f;
    const auto& s = static_cast<const LumMonConfig::CStepTemp&>(*m_editedStep);
    f.temperature = s.temperature;
    f.hold = s.time.get();
    f.endless = s.forever;
    f.manualRamp = s.rateEnabled;
    if (s.rateEnabled)
        f.rate = s.rate;
    f.changeTemp = s.incrementEnabled;
    if (s.incrementEnabled)
        f.increment = s.increment;
    f.changeTime = s.extendEnabled;
    if (s.extendEnabled)
        f.extend = s.extend;
    f.beep = s.beep;
    return f;
}

// Starts from NewGradStep, so a non-gradient edit gets the model's default range.
GradStepFields ProtocolEditor::EditedGradStep() const
{
    GradStepFields f = NewGradStep();
    if (editedKind() != kGradient)
        return f;
    const auto& s = static_cast<const LumMonConfig::CStepGrad&>(*m_editedStep);
    f.low = s.low;
    f.high = s.high;
    f.hold = s.time.get();
    f.endless = s.forever;
    f.changeTime = s.extendEnabled;
    if (s.extendEnabled)
        f.extend = s.extend;
    return f;
}

GotoStepFields ProtocolEditor::EditedGotoStep() const
{
    GotoStepFields f;
    if (editedKind() != kGoto)
        return f;
    const auto& s = static_cast<const LumMonConfig::CStepGoto&>(*m_editedStep);
    f.line = s.target + 1;
    f.count = s.count;
    return f;
}

MCStepFields ProtocolEditor::EditedMCStep() const
{
    MCStepFields f;
    if (editedKind() != kMeltCurve)
        return f;
    const auto& s = static_cast<const LumMonConfig::CStepMC&>(*m_editedStep);
    f.start = s.start;
    f.end = s.end;
    f.increment = s.increment;
    f.hold = s.hold;
    return f;
}

// The limits are floats; a field passes when it equals one, so the field's
// value is compared as the float it is stored as.
namespace {
bool below(double value, float limit) { return static_cast<float>(value) < limit; }
bool above(double value, float limit) { return static_cast<float>(value) > limit; }
}  // namespace

// Checks run in a fixed order and the first failure wins: ramp rate, temperature, hold, extend,
// then increment. Hold is checked only when the step is not endless, and each optional value only
// when its flag is on. For example, rate 0.1 with rateMin 0.5 passes when manual ramp is off.
StepFault ProtocolEditor::CheckTempStep(const TempStepFields& f) const
{
    const ProtocolLimits& l = m_limits;
    if (f.manualRamp && below(f.rate, l.rateMin))
        return fault(limitText("The minimum ramp rate is %g.", double(l.rateMin)), StepField::Ramp);
    if (f.manualRamp && above(f.rate, l.rateMax))
        return fault(limitText("The maximum ramp rate is %g.", double(l.rateMax)), StepField::Ramp);
    if (below(f.temperature, l.temperatureMin))
        return fault(limitText("The minimum temperature is %g", double(l.temperatureMin)), StepField::Temperature);
    if (above(f.temperature, l.temperatureMax))
        return fault(limitText("The maximum temperature is %g.", double(l.temperatureMax)), StepField::Temperature);
    if (!f.endless && f.hold < l.timeMin)
        return fault(limitText("The minimum time is %d.", l.timeMin), StepField::Hold);
    if (!f.endless && f.hold > l.timeMax)
        return fault(limitText("The maximum time is %d.", l.timeMax), StepField::Hold);
    if (f.changeTime && f.extend < l.extendMin)
        return fault(limitText("The minimum extend time is %d.", l.extendMin), StepField::Extend);
    if (f.changeTime && f.extend > l.extendMax)
        return fault(limitText("The maximum extend time is %d.", l.extendMax), StepField::Extend);
    if (f.changeTemp && below(f.increment, l.incrementMin))
        return fault(limitText("The mimimum temperature increment is %g.", double(l.incrementMin)),
                     StepField::Increment);
    if (f.changeTemp && above(f.increment, l.incrementMax))
        return fault(limitText("The maximum temperature increment is %g.", double(l.incrementMax)),
                     StepField::Increment);
    return StepFault();
}

StepFault ProtocolEditor::CheckGradStep(const GradStepFields& f) const
{
    const ProtocolLimits& l = m_limits;
    // Equal values fail, and the negated form also refuses a NaN field.
    if (!(static_cast<float>(f.low) < static_cast<float>(f.high)))
        return fault("The low temperature must be less than the high temperature.", StepField::Low);
    // The spread is taken in double and then compared as a float. For example, low 40 and high 52
    // with a maximum spread of 10 fail, and the fault is put on the Low field.
    if (above(f.high - f.low, l.gradientMaxSpread))
        return fault(limitText("The maximum difference between high temperature and low temperature is %g.",
                               double(l.gradientMaxSpread)),
                     StepField::Low);
    if (below(f.low, l.gradientMin))
        return fault(limitText("The minimum temperature is %g.", double(l.gradientMin)), StepField::Low);
    if (above(f.high, l.gradientMax))
        return fault(limitText("The maximum temperature is %g.", double(l.gradientMax)), StepField::High);
    if (!f.endless && f.hold < l.gradientTimeMin)
        return fault(limitText("The minimum time is %d.", l.gradientTimeMin), StepField::Hold);
    if (!f.endless && f.hold > l.gradientTimeMax)
        return fault(limitText("The maximum time is %d.", l.gradientTimeMax), StepField::Hold);
    if (f.changeTime && f.extend < l.gradientExtendMin)
        return fault(limitText("The minimum extend time is %d.", l.gradientExtendMin), StepField::Extend);
    if (f.changeTime && f.extend > l.gradientExtendMax)
        return fault(limitText("The maximum extend time is %d.", l.gradientExtendMax), StepField::Extend);
    return StepFault();
}

StepFault ProtocolEditor::CheckGotoStep(const GotoStepFields& f) const
{
    const int target = f.line - 1;
    if (target >= m_selectedStep)
        return fault("GOTOs must target a previous step.", StepField::None);
    if (f.count < m_limits.loopCountMin || f.count > m_limits.loopCountMax) {
        return fault(FormatString("The number of additional cycles must be between %d and %d.",
                                  m_limits.loopCountMin, m_limits.loopCountMax),
                     StepField::None);
    }
    // Scans the steps the loop would enclose, from the target up to just before the Goto. Any melt
    // curve or other Goto among them is refused.
    for (int i = target < 0 ? 0 : target; i < m_selectedStep && i < stepCount(); ++i) {
        if (kindAt(i) == kMeltCurve)
            return fault("GOTO loops may not contain melting curves.", StepField::None);
        if (kindAt(i) == kGoto)
            return fault("GOTO loops must not overlap.", StepField::None);
    }
    return StepFault();
}

StepFault ProtocolEditor::CheckMCStep(const MCStepFields& f) const
{
    const ProtocolLimits& l = m_limits;
    // Start must be strictly below end. After that each value is tested against its range, and the
    // first failure is returned.
    if (!(static_cast<float>(f.start) < static_cast<float>(f.end)))
        return fault("The start temp must be less than the end temp.", StepField::Start);
    if (below(f.start, l.meltMin))
        return fault(limitText("The minimum start temp is %g.", double(l.meltMin)), StepField::Start);
    if (above(f.start, l.meltMax))
        return fault(limitText("The maximum start temp is %g.", double(l.meltMax)), StepField::Start);
    if (below(f.end, l.meltMin))
        return fault(limitText("The minimum end temp is %g.", double(l.meltMin)), StepField::End);
    if (above(f.end, l.meltMax))
        return fault(limitText("The maximum end temp is %g.", double(l.meltMax)), StepField::End);
    if (f.hold < l.meltHoldMin)
        return fault(limitText("The minimum time is %d.", l.meltHoldMin), StepField::Hold);
    if (f.hold > l.meltHoldMax)
        return fault(limitText("The maximum time is %d.", l.meltHoldMax), StepField::Hold);
    if (below(f.increment, l.meltIncrementMin))
        return fault(limitText("The minimum increment temp increment is %g.", double(l.meltIncrementMin)),
                     StepField::Increment);
    if (above(f.increment, l.meltIncrementMax))
        return fault(limitText("The maximum increment temp is %g.", double(l.meltIncrementMax)),
                     StepField::Increment);
    // The number of increments, cut toward zero; the increment is at least
    // the (positive) minimum here.
    if (static_cast<int>((f.end - f.start) / f.increment) < 2)
        return fault("You must have at least three plate reads in a melting curve.", StepField::Increment);
    return StepFault();
}

template <class Step, class Fields>
int ProtocolEditor::Store(const Fields& f, void (*fill)(Step&, const Fields&))
{
    // The edit is a change only when the edited step has the same type as a default-built Step.
    // The fields are then filled into a copy and assigned back, so the stored step stays whole if
    // the copy or fill throws. Otherwise a new step is built and inserted at the selection.
    const bool change = m_editedStep != nullptr && m_editedStep->type == Step().type;
    try {
        if (change) {
            Step record(static_cast<const Step&>(*m_editedStep));
            fill(record, f);
            record.index = m_selectedStep;
            static_cast<Step&>(*m_editedStep) = record;
            m_protocol.setModified(true);
        } else {
            auto step = std::make_unique<Step>();
            fill(*step, f);
            step->index = m_selectedStep;
            // The unique_ptr gives up the step before insertStep is called. A nonzero result
            // returns -1 without ending the edit.
            if (m_protocol.insertStep(step.release()) != 0)
                return -1;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    EndEdit();
    // Returns the row to select next: the same row after a change, or the row after the new step
    // after an insert. For example, inserting at 3 returns 4.
    return change ? m_selectedStep : m_selectedStep + 1;
}

int ProtocolEditor::StoreTempStep(const TempStepFields& f) { return Store<LumMonConfig::CStepTemp>(f, fillTemp); }
int ProtocolEditor::StoreGradStep(const GradStepFields& f) { return Store<LumMonConfig::CStepGrad>(f, fillGrad); }
int ProtocolEditor::StoreGotoStep(const GotoStepFields& f) { return Store<LumMonConfig::CStepGoto>(f, fillGoto); }
int ProtocolEditor::StoreMCStep(const MCStepFields& f) { return Store<LumMonConfig::CStepMC>(f, fillMC); }
int ProtocolEditor::StorePlateRead() { return Store<LumMonConfig::CStepPR>(0, fillPR); }

void ProtocolEditor::DeleteSelected()
{
    // The edit is ended before the removal, because m_editedStep may point at the step being
    // removed.
    if (m_editedStep)
        EndEdit();
    m_protocol.removeStep(m_selectedStep);
}

// Gives one list of lines per step, split at each LF of describe(). A trailing LF yields a final
// empty line, and text without an LF gives a single line.
std::vector<std::vector<std::string>> ProtocolEditor::TreeLines() const
{
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < stepCount(); ++i) {
        const std::string text = m_protocol.stepAt(i)->describe();
        std::vector<std::string> lines;
        size_t from = 0;
        for (;;) {
            const size_t feed = text.find('\n', from);
            lines.push_back(text.substr(from, feed == std::string::npos ? std::string::npos : feed - from));
            if (feed == std::string::npos)
                break;
            from = feed + 1;
        }
        out.push_back(std::move(lines));
    }
    return out;
}

std::string ProtocolEditor::TempControlText() const
{
    return m_protocol.getControlMode() != 0 ? "Block Calculation" : "Sample Calculation";
}

std::string ProtocolEditor::LidText() const
{
    // Lid values are cut toward zero for display, so 105.7 shows as 105C. A mode other than 1 or 2
    // shows "Off".
    const int temperature = static_cast<int>(m_protocol.getLidTemperature());
    const int shutoff = static_cast<int>(m_protocol.getLidShutoff());
    switch (m_protocol.getLidMode()) {
    case 1: return FormatString("Constant %dC\r\nShutoff < %dC", temperature, shutoff);
    case 2: return FormatString("Tracking %dC\r\nShutoff < %dC", temperature, shutoff);
    default: return "Off";
    }
}

// Walks the computed profile in order and refuses at the first point whose time goes backward, or
// whose temperatureA is above the maximum or temperatureB below the minimum. `previous` starts at
// 0, so a negative first time is refused too.
std::string ProtocolEditor::ProfileRefusal(int plateReadMs) const
{
    const std::vector<ProfilePoint> points = CalcProtocolProfile(m_protocol, plateReadMs, -1, -1, nullptr);
    int32_t previous = 0;
    for (const ProfilePoint& p : points) {
        if (p.time < previous)
            return "The protocol contains an invalid time.  This is probably the result of a decreasing "
                   "Temperature step duration inside of a loop.  This must be fixed in order to run this protocol.";
        if (p.temperatureA > m_limits.temperatureMax)
            return "The protocol contains an invalid temperature.  This is probably the result of an increasing "
                   "temperature value inside of a loop.  This must be fixed in order to run this protocol.";
        if (p.temperatureB < m_limits.temperatureMin)
            return "The protocol contains an invalid temperature.  This is probably the result of an decreasing "
                   "temperature value inside of a loop.  This must be fixed in order to run this protocol.";
        previous = p.time;
    }
    return std::string();
}

std::string ProtocolEditor::ValidationQuestion() const
{
    // Uses the same limits as the step checks. An empty message list means the protocol passes and
    // no question is asked.
    const std::vector<std::string> messages = m_protocol.validate(m_limits);
    if (messages.empty())
        return std::string();
    return "The following errors were found in the protocol:\n\n" + ListFirstTen(messages) +
           "\nThese must be corrected before the protocol can be run.\n\nWould you still like to continue?";
}

bool ProtocolEditor::SameText(const CProtocol& other) const
{
    // Compares the two protocols by their text form. Both buffers are freed by unique_ptr<char[]>.
    // Two missing buffers count as equal, and one missing buffer as different.
    char* mine = nullptr;
    char* theirs = nullptr;
    m_protocol.toBuffer(mine);
    other.toBuffer(theirs);
    const std::unique_ptr<char[]> a(mine);
    const std::unique_ptr<char[]> b(theirs);
    if (!a || !b)
        return !a && !b;
    return std::strcmp(a.get(), b.get()) == 0;
}
