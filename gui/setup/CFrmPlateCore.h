// CFrmPlateCore: the plate window's state and the members its pane, its view
// cache and the main frame rely on, apart from the window itself (the plate
// window CFrmPlate derives from it). It keeps the plate being edited in plain
// records: per well the dyes put into it, the well sets, the well groups with
// the current one, the dye calibrations available, the plate type and size.
// The pane's controls are reached through PlateControls.
#pragma once

#include "core/DyeCalibration.h"
#include "gui/setup/PlateModel.h"
#include "gui/setup/PlateRecords.h"

#include <cstdint>
#include <string>
#include <vector>

class OptionMap;
class PlateControls;
class PlateSet;

class CFrmPlateCore {
public:
    CFrmPlateCore();
    virtual ~CFrmPlateCore();
    CFrmPlateCore(const CFrmPlateCore&) = delete;
    CFrmPlateCore& operator=(const CFrmPlateCore&) = delete;

    // The pane's controls: once given, the view cache works on them (it has
    // its view); nullptr takes them away again.
    void AttachControls(PlateControls* controls);
    PlateControls* controls() const { return m_controls; }

    // --- orders ---------------------------------------------------------
    // The process-wide sort keys of the well list (3 at start) and of the
    // set list (0 at start).
    static int& WellListKey();
    static int& SetListKey();
    // The orders under the current keys, and under a given key.
    static bool WellListLess(const WellRow& a, const WellRow& b);
    static bool WellListLess(int key, const WellRow& a, const WellRow& b);
    static bool ContentListLess(const SetRow& a, const SetRow& b);
    static bool ContentListLess(int key, const SetRow& a, const SetRow& b);
    // The key a click on a heading of the well grid (columns 0 Well, 1 Dye,
    // 2 Contents, 3 Description) or of the set grid (1 name, 2 type,
    // 3 internal control, 4 description) gives after `key`; other columns
    // keep the key.
    static int NextWellListKey(int column, int key);
    static int NextSetListKey(int column, int key);

    // "B1" for row 1, column 0.
    static std::string WellName(int row, int column);

    // --- the working table, sets and groups ------------------------------
    // The kind and the description of the dye's entry in the well: 0 and ""
    // when the well has none (or the well is not on the plate).
    int32_t GetDyeKind(int32_t well, const std::string& dye) const;
    std::string GetDyeDescription(int32_t well, const std::string& dye) const;

    // Before a dye calibration is removed: whether the plate needs the pair
    // (dye, plate type). Any plate type "EMPTY" matches every plate.
    bool IsDyePairInUse(const std::string& dye, const std::string& plateType) const;

    // Look-ups by exact name; nullptr (or -1) for none.
    WellSetRecord* FindWellSetRecord(const std::string& name);
    const WellSetRecord* FindWellSetRecord(const std::string& name) const;
    GroupRecord* FindGroupRecord(const std::string& name);
    int FindGroupIndex(const std::string& name) const;
    // nullptr outside 0 .. count - 1.
    GroupRecord* GroupRecordAt(int index);
    // The group at the current index (nullptr when the index is outside).
    GroupRecord* CurrentGroupRecord();

    // --- what the main frame reads and sets ------------------------------
    // The view cache's mode word: 0 Wells, 1 Sets.
    int GetDyeEditState() const { return m_plateModel.mode; }
    bool GetPassiveRefFlag() const { return m_plateModel.passiveReferences; }
    // Stores the preference "fixed_well_sections" and checks the menu
    // command Fixed Well Sections when the main window has a menu.
    void SetFixedWellSections(bool on);

    // --- reactions to the pane (virtual, so tests can watch them) ---------
    // A right click in grid 1487, 1493 or 1496: on the grid's description
    // column the "Paste" popup; true when the menu opened.
    virtual bool OnGridPasteMenu(int gridId, int row, int column);
    // The mouse over a well of the plate (Sets mode): the rows of the sets
    // holding the well turn bold.
    virtual void OnPlateWellHover(int32_t well);
    // The mouse over a row of the set grid: the set's wells highlighted and
    // its row bold.
    virtual void OnSetRowHover(int row);
    // A selection change in the set grid: the type word of column 2 taken.
    virtual void OnSetTypeChanged(int row, int column);
    // The mouse over the dye grid or the pane: the well highlights reset.
    virtual void OnDyeGridHover();
    virtual void OnPaneMouseMove();
    // The view cache switched the Passive Ref column of the contents grid.
    virtual void OnPassiveColumnChanged() {}

    // --- default lists and the plate store --------------------------------
    // "defaultdyes.txt" and "defaultplates.txt" of the application folder:
    // one name per line, CR LF after each. A read keeps the first of equal
    // names; a missing or unreadable file reads as no names. A write replaces
    // the file whole; false when it could not be written.
    static void ReadDefaultDyes(std::vector<std::string>& names);
    static void ReadDefaultPlates(std::vector<std::string>& names);
    static bool WriteDefaultDyes(const std::vector<std::string>& names);
    static bool WriteDefaultPlates(const std::vector<std::string>& names);
    // The same for any file.
    static void ReadNameList(const std::string& path, std::vector<std::string>& names);
    static bool WriteNameList(const std::string& path, const std::vector<std::string>& names);

    // Fills `plate` from the editor: size, plate type as name, standard
    // units, the wells' dyes, the well sets and the well groups.
    void StorePlate(PlateSet& plate) const;

    // --- state --------------------------------------------------------------
    PlateModel m_plateModel;
    int32_t m_rows = 1;
    int32_t m_columns = 1;
    int32_t m_wellCount = 1;
    std::string m_plateTypeName = "Unknown";
    std::string m_standardUnits;
    // Per well (row-major from 0) the dyes put into it.
    std::vector<std::vector<WellDescRow>> m_workingWells;
    std::vector<WellSetRecord> m_wellSets;
    WellGroupList m_wellGroups;
    std::vector<DyeCalibration> m_calibrations;
    // The user's preferences, where "fixed_well_sections" is kept: the slot
    // table's.
    OptionMap* m_preferences;

private:
    const WellDescRow* findDyeRow(int32_t well, const std::string& dye) const;

    PlateControls* m_controls = nullptr;
};

// Wraps `text` for a message, in place: trailing blanks removed and a line
// feed added when it does not end in one; a line longer than `width` is
// broken at its last blank at or before `width` characters (the run of
// blanks becomes one line feed), or cut at `width` when it has none there.
void WrapText(std::string& text, int width);

// The lines of a text, each without its line end (a line feed, or a
// carriage return and a line feed); a last line without one is kept whole.
std::vector<std::string> SplitTextLines(const std::string& bytes);
