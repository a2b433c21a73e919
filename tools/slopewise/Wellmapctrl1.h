// CWellmapctrl1: the gradient window's wrapper of the Wellmap plate
// control. It creates the control by its class id through the control's
// registration and calls it by dispatch id, as the control's type library
// numbers its members.
#pragma once

#include "controls/framework/Control.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace kvsw {

class CWellmapctrl1 {
public:
    static constexpr const char* kClassId = "{B313B436-BCFB-47DB-9ACB-0661BBF9DF70}";

    // The dispatch ids of the members used here.
    enum DispId {
        DISPID_rows = 1,
        DISPID_columns = 2,
        DISPID_highlightMouseOverWell = 3,
        DISPID_handleSelections = 8,
        DISPID_ShowRowTemperatures = 21,
        DISPID_ShowColumnTemperatures = 22,
        DISPID_SetWellColor = 23,
        DISPID_rowTemperature = 42,
        DISPID_columnTemperature = 43,
    };

    CWellmapctrl1();
    ~CWellmapctrl1();
    CWellmapctrl1(const CWellmapctrl1&) = delete;
    CWellmapctrl1& operator=(const CWellmapctrl1&) = delete;

    // Creates the control by class id, loads its dialog record (a 32-bit 0,
    // then the property stream) and places its window in `parent` at
    // `rect`. False, with nothing made, when any of it fails.
    bool Create(QWidget* parent, const QRect& rect, const std::string& record);
    // Destroys the control (its window goes with it).
    void Destroy();

    QWidget* widget() const;
    kvctl::Control* control() const { return control_.get(); }

    void Setrows(int32_t v);
    void Setcolumns(int32_t v);
    void SethighlightMouseOverWell(bool v);
    void SethandleSelections(bool v);
    void SetShowRowTemperatures(bool v);
    void SetShowColumnTemperatures(bool v);
    void SetWellColor(int32_t well, uint32_t colour);
    void SetrowTemperature(int32_t row, double t);
    void SetcolumnTemperature(int32_t column, double t);

    // Sees every call (dispatch id, kind, arguments) before it is made.
    std::function<void(int id, kvctl::InvokeKind kind, const kvctl::Args& args)> observer;

private:
    void call(int id, kvctl::InvokeKind kind, const kvctl::Args& args);
    void put(int id, kvctl::Args args) { call(id, kvctl::InvokeKind::PropPut, args); }

    std::unique_ptr<kvctl::Control> control_;
};

}  // namespace kvsw
