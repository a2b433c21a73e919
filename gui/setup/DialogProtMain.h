// The protocol window's main pane (dialog 142): the list of protocol lines,
// the protocol graph with its zoom track bars and scroll bars, the summary of
// control method and lid settings, the reaction volume, and the window's OK
// and Cancel. Buttons and the tree's notifications go to the window.
#pragma once

#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/Scroll.h"
#include "gui/setup/ProtocolPaneParts.h"

class CFrmProt;
class QAbstractSlider;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTreeWidget;

class DialogProtMain : public ProtocolPane<ThemedDialog> {
public:
    static constexpr int IDD = 142;
    enum Id {
        IDC_TREE = 1198,
        IDC_STEP_AREA = 1183,
        IDC_TEMP_CONTROL = 1021,
        IDC_LID_SETTINGS = 1026,
        IDC_EDIT_MODES = 1003,
        IDC_VOLUME = 1437,
        IDC_GRAPH = 1031,
        IDC_ZOOM_Y = 1101,
        IDC_ZOOM_X = 1095,
        IDC_SCROLL_Y = 1203,
        IDC_SCROLL_X = 1089,
        IDC_OK = 1227,
        IDC_CANCEL = 1229,
    };

    explicit DialogProtMain(QWidget* parent = nullptr);

    CFrmProt* frame = nullptr;

    QTreeWidget* tree() const { return tree_; }
    CCurvexgraphctrl1& graph() { return graph_; }
    CNumericEdit* volume() const { return volume_; }
    QPlainTextEdit* tempControlText() const { return tempControl_; }
    QPlainTextEdit* lidText() const { return lid_; }
    // The frame of the step panes.
    QGroupBox* stepArea() const { return stepArea_; }

    // The bars' ranges: the zoom bars 0 to 9999 (page 1000), the scroll bars
    // with a scroll limit of 9999. At first the zoom bars and the vertical
    // scroll bar stand at 9999, the horizontal one at 0.
    const ScrollRange& rangeOf(const QAbstractSlider* bar) const;

    // A scroll notification of a zoom track bar or a scroll bar: the new
    // position from `code` (the thumb codes go to `thumb`), then the graph's
    // zoom or scroll follows and the graph is redrawn.
    void OnScroll(int code, QAbstractSlider* bar, int thumb = 0);

    // The graph's AmpXChanged, AmpYChanged, ScrollXChanged and
    // ScrollYChanged: the bars follow.
    void OnAmpXChanged(int32_t value);
    void OnAmpYChanged(int32_t value);
    void OnScrollXChanged(int32_t value);
    void OnScrollYChanged(int32_t value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* tree_ = nullptr;
    QGroupBox* stepArea_ = nullptr;
    QPlainTextEdit* tempControl_ = nullptr;
    QPlainTextEdit* lid_ = nullptr;
    QPushButton* editModes_ = nullptr;
    CNumericEdit* volume_ = nullptr;
    CCurvexgraphctrl1 graph_;
    QSlider* zoomY_ = nullptr;
    QSlider* zoomX_ = nullptr;
    QScrollBar* scrollY_ = nullptr;
    QScrollBar* scrollX_ = nullptr;
    ScrollRange sliderRange_;
    ScrollRange scrollRange_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool inAction_ = false;
};
