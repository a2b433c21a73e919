// The two pages of the status view (CFrmStatus, FrmStatus.h): the
// fluorescence pane (dialog 161, "Optical Read Status") and the temperature
// pane (dialog 163, "Thermal Cycler Status"). Both are themed panes that
// build their controls as their templates would and hand the controls'
// events to the view through their back reference.
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/GraphScrollers.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"

#include <functional>
#include <string>
#include <vector>

class CFrmStatus;
class GridCtrl;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSlider;
class QTextEdit;
class QTreeWidget;

// A dye of the fluorescence pane's dye list.
struct DyeShown {
    std::string name;
    bool shown = true;
    bool operator==(const DyeShown& o) const { return name == o.name && shown == o.shown; }
};

class DialogStatusDataGraph : public ThemedDialog {
public:
    static constexpr int kDialogId = 161;
    DialogStatusDataGraph(CFrmStatus* view, QWidget* parent);
    ~DialogStatusDataGraph() override;

    // False when a hosted control could not be made.
    bool controlsMade() const { return made_; }

    void SetStepText(int stepNumber);
    // The Step box's integer minus 1 (-1 when it holds no number).
    int GetStepText() const;
    // Replaces the dye list when it differs from the new one.
    void SetDyeList(const std::vector<DyeShown>& dyes);
    const std::vector<DyeShown>& dyeList() const { return dyes_; }
    // A click on row `row` of the dye list.
    void ToggleDye(int row);
    // The step arrows: up to the next plate-read step, down to the previous one.
    void StepArrow(bool up);

    CWellmap plate;
    CCurvexgraphctrl1 graph;
    QPushButton* placeholder = nullptr;
    QLineEdit* stepEdit = nullptr;
    QScrollBar* stepArrows = nullptr;
    GridCtrl* dyeGrid = nullptr;
    GridCtrl* sampleGrid = nullptr;
    GraphScrollers scrollers;

    // Set by the view once it is built: from then on showing or hiding the
    // pane without a run says so.
    void watchShowHide(bool on) { watchShow_ = on; }

protected:
    bool OnInitDialog() override;
    bool event(QEvent* event) override;

private:
    void FillDyeGrid();
    void OnShowChange();

    CFrmStatus* view_;
    std::vector<DyeShown> dyes_;
    bool writingStep_ = false;
    bool made_ = false;
    bool watchShow_ = false;
};

class DialogStatusLidGraph : public ThemedDialog {
public:
    static constexpr int kDialogId = 163;
    DialogStatusLidGraph(CFrmStatus* view, QWidget* parent);
    ~DialogStatusLidGraph() override;

    bool controlsMade() const { return made_; }

    // Replaces the control text box's content by the RTF document of `text`.
    void SetRtfText(const std::string& text);
    const std::string& rtfText() const { return rtf_; }

    CCurvexgraphctrl1 graph;
    QLabel* waitingLabel = nullptr;
    QCheckBox* sampleCheck = nullptr;
    QCheckBox* blockCheck = nullptr;
    QCheckBox* lidCheck = nullptr;
    QLabel* fileName = nullptr;
    QTreeWidget* tree = nullptr;
    QTextEdit* controlTextBox = nullptr;
    GraphScrollers scrollers;

protected:
    bool OnInitDialog() override;

private:
    CFrmStatus* view_;
    std::string rtf_;
    bool made_ = false;
};
