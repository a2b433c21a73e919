// DialogAnalysisMain: the "Graphs" tab of the analysis window (template 245):
// the plate, the Genotyping scatter and the Expression bar graph, the wells
// and sets lists beside the plate, the groups and expression grids, the
// selection controls and the colour picker. It has no logic of its own: it
// forwards every notification and control event to its owner, and only
// scrolls and zooms the bar graph itself (the kit's scroll rule).
// Enter and Escape close nothing.
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Scroll.h"
#include "gui/kit/ThemedDialog.h"
#include "gui/kit/Wellmap.h"

class CColorPicker;
class CFrmAnalysis;
class GridCtrl;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class ThemedTabCtrl;
struct GridNotify;

class DialogAnalysisMain : public ThemedDialog {
public:
    static constexpr int kDialogId = 245;
    explicit DialogAnalysisMain(QWidget* parent = nullptr);
    ~DialogAnalysisMain() override;

    void SetOwner(CFrmAnalysis* owner) { m_owner = owner; }
    CFrmAnalysis* owner() const { return m_owner; }

    // The bar graph's zoom and scrolling: the slider 1581 (vertical) and the
    // scroll bar 1577 after a scroll code (`thumb` for the thumb codes).
    void OnZoomScroll(int code, int thumb);
    void OnBarScroll(int code, int thumb);
    // The bar graph's own events: its zoom moves the (hidden) slider to
    // max - zoom, its scrolling the scroll bar.
    void OnBarAmpXChanged(int zoom);
    void OnBarScrollXChanged(int position);
    // A grid's notification, by the grid's id.
    void OnGridNotify(int gridId, const GridNotify& n);

    void accept() override {}
    void reject() override {}

    // Six grids.
    GridCtrl* m_wellList;     // 1549
    GridCtrl* m_setList;      // 1550
    GridCtrl* m_groupGrid;    // 1551
    GridCtrl* m_groupWells;   // 1552
    GridCtrl* m_exprSets;     // 1553
    GridCtrl* m_exprWells;    // 1554
    bool m_initialised = false;
    QScrollBar* m_barScroll;  // 1577
    QSlider* m_barZoom;       // 1581
    QComboBox* m_groupBy;     // 1563
    QComboBox* m_then;        // 1564
    QComboBox* m_exprMethod;  // 1565
    QComboBox* m_analysisType;  // 1560
    QRadioButton* m_wellsRadio;  // 1557
    QRadioButton* m_setsRadio;   // 1558
    QComboBox* m_analysisSets;   // 1555
    QComboBox* m_step;           // 1462
    QComboBox* m_yAxis;          // 1458
    QComboBox* m_xAxis;          // 1461
    CCurvexgraphctrl1 m_scatter;  // 1307
    CCurvexgraphctrl1 m_bars;     // 1308
    QRadioButton* m_ctRadio;        // 1328
    QRadioButton* m_endpointRadio;  // 1329
    CWellmap m_plate;               // 1030
    CColorPicker* m_colorPicker;    // 1410
    ThemedTabCtrl* m_graphTab;      // 1610

    // The other controls the layouts switch.
    QGroupBox* m_setsBox;       // 1561 "!Sets"
    QGroupBox* m_exprWellsBox;  // 1611 "!Wells"
    QGroupBox* m_groupsBox;     // 1562 "!Groups"
    QGroupBox* m_groupWellsBox; // 1612 "!Wells"
    QGroupBox* m_placeholder;   // 1588
    QPushButton* m_addGroup;    // 1007
    QPushButton* m_deleteGroups;  // 1362
    QPushButton* m_manage;        // 1556
    QLabel* m_xLabel;             // 1567
    QLabel* m_yLabel;             // 1568
    QLabel* m_internalLabel;      // 1569
    QLabel* m_internalControl;    // 1596
    QLabel* m_groupByLabel;       // 1571
    QLabel* m_thenLabel;          // 1572
    QLabel* m_analysisLabel;      // 1573
    QLabel* m_zoomLabel;          // 1580
    QComboBox* m_calibrator;      // 1597
    QLabel* m_calibratorLabel;    // 1598

    ScrollRange m_scrollRange;
    ScrollRange m_zoomRange;

protected:
    bool OnInitDialog() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CFrmAnalysis* m_owner = nullptr;
    bool m_inAction = false;
};
