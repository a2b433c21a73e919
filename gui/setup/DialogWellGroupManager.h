// DialogWellGroupManager (dialog 270, "Well Groups Manager"): lists the
// plate's well groups (its analysis sets, "Default" never shown), shows the
// selected group's wells on the plate control and lets the user create,
// rename, redraw, delete and activate groups. It edits a private copy of
// the plate and writes back only on OK (or Activate).
//
// Two modes:
//   - run mode (LoadForRun): the groups of a run's plate; OK replaces the
//     run's plate with the edited copy, and the run's analysis objects of
//     renamed groups take the new names;
//   - group-list mode (LoadForGroupList): the plate editor's list of group
//     records; OK rebuilds that list from the edited copy.
// The host sets the active group name before the dialog runs and reads it
// and `changed` afterwards. Enter and Escape close nothing.
#pragma once

#include "analysis/interface/CoreInterface.h"
#include "core/PlateSet.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"
#include "gui/setup/PlateRecords.h"

#include <string>
#include <utility>
#include <vector>

class QListWidget;

class DialogWellGroupManager : public ThemedPopupDialog {
public:
    enum {
        IDD = 270,
        IDC_LIST = 1419,
        IDC_PLATE = 1521,
        IDC_PLACEHOLDER = 1586,
        IDC_NAME = 1523,
        IDC_NEW = 1420,
        IDC_DELETE = 1011,
        IDC_ACTIVATE = 1012,
        IDC_EDIT_APPLY = 1524,
        IDC_CANCEL_EDIT = 1526,
        IDC_OK = 1522,
        IDC_CANCEL = 1525,
    };
    // Analysis sets a plate may have ("Default" counted).
    static constexpr int kMaxGroups = 21;

    explicit DialogWellGroupManager(QWidget* parent = nullptr);
    ~DialogWellGroupManager() override;

    void LoadForRun(CoreInterface& run);
    // `list` stays the caller's and must outlive the dialog.
    void LoadForGroupList(WellGroupList& list, const PlateSet& plate);

    // Set before the dialog runs (run mode), read afterwards.
    std::string activeGroupName;
    // Set when OK wrote anything or the active group changed.
    bool changed = false;

    // --- the steps (public for tests) ----------------------------------------
    void RefreshGroupList(const std::string& select);
    void OnGroupSelChange();
    void ShowGroup(const std::string& name);
    void SetEditMode(bool editing);
    void OnEditApply();
    void OnNewGroup();
    void OnDeleteGroup();
    void OnActivateGroup();
    void OnClickOK();
    void OnCancel();
    void OnCancelEdit();

    bool editing() const { return m_editing; }
    bool runMode() const { return m_runMode; }
    const PlateSet& editedPlate() const { return m_edited; }
    const std::vector<std::pair<std::string, std::string>>& renamePairs() const { return m_renames; }
    // The selected group's name ("" when none).
    std::string SelectedGroup() const;
    QListWidget* groupList() const;
    CWellmap& plateControl() { return m_plate; }

    void accept() override {}
    void reject() override {}

protected:
    bool OnInitDialog() override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildRenamePairs();
    void enableButtons();
    bool wellsDiffer(const std::string& group);
    void deselectAll();

    PlateSet m_edited;
    PlateSet m_referenceCopy;          // group-list mode
    PlateSet* m_reference = nullptr;   // run mode: the run's plate; else the copy
    WellGroupList* m_groupList = nullptr;
    CoreInterface m_run;
    bool m_runMode = true;
    int32_t m_wellCount = 0;
    bool m_editing = false;
    bool m_updating = false;
    std::vector<std::pair<std::string, std::string>> m_renames;  // (as loaded, current)
    CWellmap m_plate;
};
