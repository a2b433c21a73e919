// The protocol window's editing state and its step rules, apart from the
// window's widgets: the private copy of the run's protocol, the selected
// line, the step under edit, the model's limits; which step kinds may be
// inserted where, the checks of each editor's fields, storing, changing and
// deleting steps, the tree's lines, the mode texts and the profile and OK
// checks. Every refusal comes back as its message; the window shows it.
//
// Qt-free: the step classes have a member named "forever", which Qt's
// headers define as a keyword.
#pragma once

#include "core/CProtocol.h"

#include <string>
#include <vector>

// The values of the editor panes, as the window reads them from the fields
// and fills them in.
struct TempStepFields {
    double temperature = 30.0;
    int hold = 0;  // seconds
    bool endless = false;  // the hold is "Forever"
    bool manualRamp = false;
    double rate = 2.0;
    bool changeTemp = false;
    double increment = 5.0;
    bool changeTime = false;
    int extend = 10;
    bool beep = false;
};

struct GradStepFields {
    double low = 30.0;
    double high = 40.0;
    int hold = 0;
    bool endless = false;  // the hold is "Forever"
    bool changeTime = false;
    int extend = 10;
};

struct GotoStepFields {
    int line = 1;  // the target's line number (index + 1)
    int count = 1;
};

struct MCStepFields {
    double start = 30.0;
    double end = 40.0;
    double increment = 1.0;
    int hold = 0;
};

// The field a refused Apply puts the focus on.
enum class StepField { None, Temperature, Hold, Ramp, Extend, Increment, Low, High, Start, End };

// The first fault of an editor's fields: no message when they pass.
struct StepFault {
    std::string message;
    StepField field = StepField::None;
    bool ok() const { return message.empty(); }
};

// The protocol window's editing state.
enum class EditState { Choosing, Inserting, Changing };

class ProtocolEditor {
public:
    // Step kind codes (LumMonConfig::CStep::Type).
    static constexpr int kEnd = 1;
    static constexpr int kGradient = 2;
    static constexpr int kTemperature = 3;
    static constexpr int kGoto = 4;
    static constexpr int kMeltCurve = 5;
    static constexpr int kPlateRead = 6;
    // Counted steps a protocol may hold (a melting curve counts 3).
    static constexpr int kMaxCountedSteps = 99;

    ProtocolEditor();
    ~ProtocolEditor();
    ProtocolEditor(const ProtocolEditor&) = delete;
    ProtocolEditor& operator=(const ProtocolEditor&) = delete;

    // Starts over from a copy of `protocol` with the model's limits: the
    // first line selected, no step under edit, the chooser's state.
    void Load(const CProtocol& protocol, const ProtocolLimits& limits, const std::string& model);

    CProtocol& protocol() { return m_protocol; }
    const CProtocol& protocol() const { return m_protocol; }
    const ProtocolLimits& limits() const { return m_limits; }
    const std::string& model() const { return m_model; }
    int stepCount() const { return m_protocol.getStepCount(); }
    // The kind code of step i; 0 when there is none.
    int kindAt(int i) const;

    int selected() const { return m_selectedStep; }
    // The selection as the tree gives it: index 0 when i is negative or not
    // below the step count.
    void Select(int i);

    EditState state() const { return m_state; }
    bool editing() const { return m_state != EditState::Choosing; }
    // The kind of the step under edit (0 when none is).
    int editedKind() const;
    // An editor opens for a new step (Inserting) or for the selected step
    // (Changing); closing it leaves no step under edit.
    void BeginInsert() { m_state = EditState::Inserting; m_editedStep = nullptr; }
    bool BeginChange();
    void EndEdit() { m_state = EditState::Choosing; m_editedStep = nullptr; }

    // --- insertion rules ------------------------------------------------
    // One entry per step: the index of the goto whose loop holds the step
    // (or of the melting curve that is the step), else 0.
    std::vector<int> BuildLoopMap() const;
    // Why a step of `kind` may not be inserted before the selected line;
    // empty when it may.
    std::string InsertRefusal(int kind) const;

    // --- the editors' values ----------------------------------------------
    // A new step's values (the gradient's by the model), and the values of
    // the step under edit (the defaults when it is of another kind).
    TempStepFields NewTempStep() const { return TempStepFields(); }
    GradStepFields NewGradStep() const;
    GotoStepFields NewGotoStep() const { return GotoStepFields(); }
    MCStepFields NewMCStep() const { return MCStepFields(); }
    TempStepFields EditedTempStep() const;
    GradStepFields EditedGradStep() const;
    GotoStepFields EditedGotoStep() const;
    MCStepFields EditedMCStep() const;

    // --- checks of the editors' fields, in their order -------------------
    StepFault CheckTempStep(const TempStepFields& f) const;
    StepFault CheckGradStep(const GradStepFields& f) const;
    StepFault CheckGotoStep(const GotoStepFields& f) const;
    StepFault CheckMCStep(const MCStepFields& f) const;

    // --- storing ---------------------------------------------------------
    // The step under edit is overwritten (keeping its kind), or a new step
    // is inserted before the selected line; then the line to select (the
    // changed step, or the step that was selected), with no step under
    // edit. -1 (nothing stored) when memory ran out.
    int StoreTempStep(const TempStepFields& f);
    int StoreGradStep(const GradStepFields& f);
    int StoreGotoStep(const GotoStepFields& f);
    int StoreMCStep(const MCStepFields& f);
    int StorePlateRead();
    // Removes the selected step (never END); a goto left without a loop goes
    // with it. An editor open on that step is closed first, so nothing is
    // later written into a removed step.
    void DeleteSelected();

    // --- what the window shows -------------------------------------------
    // Each step's description split at its line feeds: the tree's top-level
    // line and its children.
    std::vector<std::vector<std::string>> TreeLines() const;
    // "Block Calculation" or "Sample Calculation".
    std::string TempControlText() const;
    // The lid mode with its values, or "Off".
    std::string LidText() const;
    // The first fault of the protocol's time and temperature profile (with
    // each plate read taking plateReadMs); empty when it is acceptable.
    std::string ProfileRefusal(int plateReadMs) const;
    // The question OK asks for the protocol's validation messages; empty
    // when there are none.
    std::string ValidationQuestion() const;
    // True when the protocol's text is the same as that of `other`.
    bool SameText(const CProtocol& other) const;

private:
    // The counted size with one more step of `kind`.
    int CountWith(int kind) const;
    template <class Step, class Fields>
    int Store(const Fields& f, void (*fill)(Step&, const Fields&));

    CProtocol m_protocol;
    ProtocolLimits m_limits;
    std::string m_model;
    int m_selectedStep = 0;
    LumMonConfig::CStep* m_editedStep = nullptr;
    EditState m_state = EditState::Choosing;
};
