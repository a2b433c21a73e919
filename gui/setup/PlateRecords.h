// The plate editor's records: plain values, copied whole, compared field by
// field. The plate window keeps the plate being edited in lists of these and
// shows them in the grids and lists of its pane.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A dye offered for the plate (a row of the dye list 1494).
struct DyeEntry {
    DyeEntry() = default;
    explicit DyeEntry(std::string dyeName) : name(std::move(dyeName)) {}

    std::string name;
    bool selected = false;
    bool uncalibrated = false;  // shown in italics: no calibration for the plate type
    bool inUse = false;         // some well has a contents kind for the dye

    bool operator==(const DyeEntry&) const = default;
};

// One dye of one well of the working table.
struct WellDescRow {
    int32_t contents = 0;  // DyeWell::WellContents, 0 Empty
    std::string dye;
    double amount = 0.0;  // the standard quantity; meaningful for kind 3
    bool flag = true;
    std::string description;

    bool operator==(const WellDescRow&) const = default;
};

// A row of the well grid 1493: one dye of one selected well.
struct WellRow {
    int32_t well = -1;
    int32_t column = -1;  // from 0
    int32_t row = -1;     // from 0
    std::string dye = "_uninitialized";
    int32_t contents = 0;
    std::string description = "_uninitialized";
    double amount = 0.0;  // the standard amount

    bool operator==(const WellRow&) const = default;
};
using WellListRow = WellRow;

// The contents kind columns of the contents grid: Empty, Blank, Sample,
// Standard, Passive Ref.
constexpr int kContentKinds = 5;

// A row of the contents grid 1487: one selected dye over the selected wells.
struct ContentsRow {
    std::string name;
    std::string description;  // the common description, "" when the wells differ
    std::array<bool, kContentKinds> kinds{};  // a selected well has the dye as kind k

    bool operator==(const ContentsRow&) const = default;
};
using DyeSummary = ContentsRow;

// Well-set types as the editor keeps them.
enum SetType : int32_t { SetUnknown = 0, SetReplicate = 1, SetCalibrator = 2 };

// A row of the well-set grid 1496.
struct SetRow {
    std::string name = "_uninitialized";
    std::string description = "_uninitialized";
    int32_t type = SetUnknown;
    std::string internalControl = "_uninitialized";
    std::vector<std::string> choices;  // offered in the Control column
    bool selected = false;
    bool emphasised = false;  // columns 1 to 4 drawn bold
    uint32_t colour = 255;    // 0x00BBGGRR

    bool operator==(const SetRow&) const = default;
};
using WellSetRow = SetRow;

// The internal-control choice that means no control dye.
constexpr const char* kNoneLabel = "<None>";

// A well set of the editor.
struct WellSetRecord {
    std::string name;
    std::string description;
    int32_t type = SetUnknown;
    std::vector<bool> mask;  // one bit per well
    std::string internalControl = kNoneLabel;
    uint32_t colour = 255;  // 0x00BBGGRR, from the set colours

    bool operator==(const WellSetRecord&) const = default;
};
using WellSetEntry = WellSetRecord;

// A well's set mark on the plate (Sets view): the colour of the last set
// holding it, and whether any set does.
struct WellMark {
    uint32_t colour = 0;
    bool marked = false;

    bool operator==(const WellMark&) const = default;
};

// A well group of the editor (an analysis set of the plate).
struct GroupRecord {
    std::string name;
    std::vector<bool> mask;  // one bit per well; its size is the well count

    bool operator==(const GroupRecord&) const = default;
};
using WellGroupEntry = GroupRecord;

// The editor's well groups with the index of the current one.
struct WellGroupList {
    int selected = 0;
    std::vector<GroupRecord> groups;

    bool operator==(const WellGroupList&) const = default;
};

// The word of a contents kind in the well grid: "Empty", "Blank", "Sample",
// "Standard", "Passive Ref"; "" for any other kind.
const char* contentsWord(int32_t kind);
// The word of a set type: "Unknown", "Replicate", "Calibrator"; "Unknown"
// for any other type.
const char* setTypeWord(int32_t type);
