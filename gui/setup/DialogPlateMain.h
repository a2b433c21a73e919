// DialogPlateMain: the plate window's one pane (dialog 157). It owns the
// controls of plate set-up and forwards every user action to its parent
// CFrmPlate; its own work is the plate-type choice, the legend and the reset
// of the well highlights when the mouse moves over it. The parent works on
// its controls through PlateControls, which the pane implements.
//
// Enter and Escape close nothing.
#pragma once

#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"
#include "gui/setup/PlateControls.h"

#include <QPixmap>

#include <functional>
#include <map>
#include <vector>
#include <memory>

class CFrmPlate;
class GridCtrl;
class QComboBox;
namespace kvui {
class CommandTable;
}

class DialogPlateMain : public ThemedDialog, public PlateControls {
public:
    enum { IDD = plateid::kPane };

    explicit DialogPlateMain(QWidget* parent = nullptr);
    ~DialogPlateMain() override;

    // The parent the pane forwards to (set right after creation).
    CFrmPlate* m_parent = nullptr;
    // The main window's menu commands (nullptr: the main window has no menu).
    kvui::CommandTable* m_mainMenu = nullptr;
    // Opens a popup menu at the cursor and returns the chosen command (0 for
    // none); by default the menu itself, replaced by tests.
    std::function<int(int menuId)> popupMenu;

    // The legend: the picture with the passive-reference entry when the flag
    // is set.
    bool legendFlag() const { return m_legendFlag; }
    const QPixmap& legendPicture(bool passiveReferences) const;

    // The pictures a grid's cells show (SetItemImage), by grid id.
    void SetGridImages(int id, std::vector<QPixmap> images) { m_gridImages[id] = std::move(images); }

    // The controls.
    CWellmap& plateControl() { return m_plate; }
    GridCtrl* gridCtrl(int id) const;
    QComboBox* comboBox(int id) const;

    // PlateControls.
    PlateGridPort* grid(int id) override;
    PlateListPort* list(int id) override;
    PlateWellsPort* plate() override;
    void ShowControl(int id, bool show) override;
    void CheckButton(int id, bool checked) override;
    bool IsButtonChecked(int id) override;
    void SetControlText(int id, const std::string& text) override;
    void SetLegendFlag(bool passiveReferences) override;
    void InvalidateLegend() override;
    bool CheckMenuCommand(int command, bool checked) override;
    bool EnableMenuCommand(int command, bool enabled) override;
    int TrackPopupMenu(int menuId) override;

    // The plate control's events.
    void OnWellMouseOver(int32_t well);
    void OnWellSelectionSequenceEnded();
    // The plate-type list closed.
    void OnPlateTypeCloseUp();

    // Enter and Escape: nothing.
    void accept() override {}
    void reject() override {}

protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Ports;
    void wireGrids();
    void onGrid(int id, int code, int row, int column);
    QRect legendRect() const;

    CWellmap m_plate;
    std::map<int, std::vector<QPixmap>> m_gridImages;
    std::unique_ptr<Ports> m_ports;
    QPixmap m_legendWith;
    QPixmap m_legendWithout;
    bool m_legendFlag = false;
};

// The legend pictures of the plate window: the contents colours with their
// names, with (357 x 29) or without (276 x 29) the passive-reference entry.
QPixmap PlateLegendPicture(bool passiveReferences);
