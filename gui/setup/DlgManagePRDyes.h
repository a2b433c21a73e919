// DlgManagePRDyes (dialog 276, "Manage Datafile Dyes"): edits the dye
// calibrations a data file carries. It lists the file's (dye, plate type)
// pairs, offers every calibration of this installation's instruments whose
// model shares the data file's plate geometry, imports a chosen one into the
// set and removes pairs that no well of the plate uses.
//
// The plate window fills `calibrations`, `machineInfo` (the data file's
// machine information) and `plateWindow`, runs the dialog and on OK copies
// `calibrations` back; Cancel empties them, so they must not be copied then.
#pragma once

#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/setup/KeyTree.h"

#include <string>
#include <vector>

class CFrmPlateCore;
class QListWidget;
class QTreeWidget;

class DlgManagePRDyes : public ThemedPopupDialog {
public:
    enum {
        IDD = 276,
        IDC_TREE = 1504,
        IDC_LIST = 1490,
        IDC_IMPORT = 1506,
        IDC_REMOVE = 1009,
        IDC_OK = 1011,
        IDC_CANCEL = 1505,
    };
    static constexpr const char* kRootKey = "Compatible Dyes";

    explicit DlgManagePRDyes(QWidget* parent = nullptr);
    ~DlgManagePRDyes() override;

    std::vector<DyeCalibration> calibrations;
    // The data file's machine information; when left empty, the current
    // slot's run gives it on opening.
    OptionMap machineInfo;
    // The plate window showing the data file's plate (asked whether a pair
    // is in use); without one no pair can be removed.
    CFrmPlateCore* plateWindow = nullptr;
    KeyTree<std::string> available;

    void FillList();
    void BuildAvailable();
    void FillTree();
    void OnRemoveDye();
    void OnImportDye();
    void OnOK();
    void OnCancel();

    // Whether the option file of a model folder gives the same plate
    // geometry and colour count as the machine information.
    static bool ModelFits(const OptionMap& model, const OptionMap& machine);
    // The process-wide counters that make unit keys and plate and dye keys
    // unique.
    static int& UnitCounter();
    static int& PlateDyeCounter();

    QTreeWidget* tree() const;
    QListWidget* list() const;

    void accept() override {}
    void reject() override { OnCancel(); }

protected:
    bool OnInitDialog() override;
};
