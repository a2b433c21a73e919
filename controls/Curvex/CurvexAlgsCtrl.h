// The algorithms control of the Curvex library: no window, keyed well sets
// of amplification or melting curves and the computations on them (C(t),
// thresholds, standard line and quantities, smoothing, trimming,
// saturation and error values, melting peaks). Hosts call it by dispatch id
// (1 to 40, see CurvexAlgsCtrl.cpp) or through engine(); it fires no events.
#pragma once

#include "controls/Curvex/AlgsEngine.h"
#include "controls/framework/Control.h"

#include <QObject>

#include <string>
#include <vector>

class QWidget;

namespace curvex {

extern const char* const kAlgsClassId;  // {94DE666C-...}
extern const char* const kAlgsProgId;   // "CURVEX.CurvexAlgsCtrl.1"
extern const char* const kAlgsPropPageId;  // {94DE666D-...}

class CCurvexAlgsCtrl : public QObject, public kvctl::Control {
public:
    explicit CCurvexAlgsCtrl(QObject* parent = nullptr);
    ~CCurvexAlgsCtrl() override;

    static const kvctl::DispatchTable& table();
    static const kvctl::EventTable& events();
    const kvctl::DispatchTable& dispatchTable() const override { return table(); }
    const kvctl::EventTable& eventTable() const override { return events(); }
    std::string classId() const override { return kAlgsClassId; }
    static std::vector<std::string> propertyPages();
    static uint32_t miscStatus() { return 0x00020491; }

    // Design-time picture (the control is invisible at run time): the
    // bounds filled white and an ellipse inscribed with the painter's pen.
    void printTo(QPainter* painter, const QRect& bounds) override;

    // The typed interface: the set operations and every active-set member.
    AlgsEngine& engine() { return engine_; }

    // Dispatch 1, 2, 3, 5, 23, 34.
    bool AddWellSet(const std::string& key, int32_t numWells, int32_t numReads) {
        return engine_.addWellSet(key, numWells, numReads, Amplification);
    }
    bool AddMeltingCurveWellSet(const std::string& key, int32_t numWells, int32_t numReads) {
        return engine_.addWellSet(key, numWells, numReads, Melting);
    }
    bool RemoveWellSet(const std::string& key) { return engine_.removeWellSet(key); }
    bool SetActiveWellSet(const std::string& key) { return engine_.setActiveWellSet(key); }
    void SetWellRead(const std::string& key, int32_t well, int32_t read, float value) {
        engine_.setWellRead(key, well, read, value);
    }
    void RemoveAllWellSets() { engine_.removeAllWellSets(); }
    // Dispatch 6: a message box "Yes." for every read above 0.0 in every
    // well of every set.
    void Test();

protected:
    // Only the version and the framework's own state are persisted.
    void doPropExchange(kvctl::PropExchange& px) override;

private:
    AlgsEngine engine_;
};

// The algorithms control's property page: caption "General", a
// placeholder text, nothing bound.
QWidget* createAlgsPropertyPage(QWidget* parent = nullptr);

}  // namespace curvex
