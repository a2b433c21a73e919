// Recording fakes of the seven views and of the main frame, for the view
// switch tests: every call the shell makes is written to one log as
// "<View>.<call>", and each fake can be told to fail or to have results.
#pragma once

#include "gui/app/ViewSwitch.h"

#include <map>
#include <string>
#include <vector>

namespace kvshelltest {

// Every fake view and the FakeHost write to one shared ViewLog through references, so its lines
// follow the order of calls across all of them, and tests compare what take() returns with an
// expected vector.
struct ViewLog {
    std::vector<std::string> lines;
    void add(const std::string& line) { lines.push_back(line); }
    // The lines since the last take, and a fresh start.
    std::vector<std::string> take() {
        // Swapping hands the lines out without copying them and leaves lines empty in the same
        // step.
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

// How the next view made of a kind behaves.
struct ViewBehaviour {
    // When set, the factory in FakeViews returns nullptr instead of making a view of this kind.
    bool failAllocation = false;
    // Makes Create return false after it has logged the call.
    bool failCreate = false;
    // Makes SetWindowPos return false after it has logged the rectangle.
    bool failPlace = false;
    // Returned both by HasResults of result views and by HoldsRunData of the status view.
    bool hasResults = false;
    std::vector<bool> selectedWells;  // given by GetWellSetInfo / the status view
    // Copied into the record by GetWellSetInfo together with selectedWells.
    std::vector<std::string> selectedSets;
    int readDurationMs = 0;  // the master view's
};

// Derives from the real view interface Api, so one class logs the calls every view shares, each
// line prefixed with the view's name. It holds the log and its behaviour by reference and reads
// the behaviour at each call, so changes a test makes after the view exists still take effect, and
// both must outlive the view.
template <class Api>
class RecordingView : public Api {
public:
    RecordingView(std::string name, ViewLog& log, ViewBehaviour& behaviour)
        : name_(std::move(name)), log_(log), b_(behaviour) {}
    // The ".delete" line is how tests see a view being freed, for example "Quant.delete" after a
    // failed Create.
    ~RecordingView() override { log_.add(name_ + ".delete"); }
    // The parent is ignored; the dialog id is logged so tests can check which one each kind is
    // created with, as in "Plate.Create(134)".
    bool Create(void*, int dialogId) override {
        log_.add(name_ + ".Create(" + std::to_string(dialogId) + ")");
        return !b_.failCreate;
    }
    // Logs x, y, width and height in that order, giving lines such as
    // "SetWindowPos(128,0,895,660)".
    bool SetWindowPos(const kvui::ScreenRect& r) override {
        log_.add(name_ + ".SetWindowPos(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                 std::to_string(r.width) + "," + std::to_string(r.height) + ")");
        return !b_.failPlace;
    }
    void ShowView(bool show) override { log_.add(name_ + (show ? ".Show" : ".Hide")); }
    void RedrawNow() override { log_.add(name_ + ".Redraw"); }
    void DestroyWindow() override { log_.add(name_ + ".DestroyWindow"); }

protected:
    std::string name_;
    ViewLog& log_;
    ViewBehaviour& b_;
};

// The factory gives this class to the quantitation, melting-curve and analysis kinds, so those
// views log the same calls and differ only in their names.
class FakeResultView : public RecordingView<ResultView> {
public:
    using RecordingView::RecordingView;
    void SetRun(CoreInterface) override { log_.add(name_ + ".SetRun"); }
    void LoadRun() override { log_.add(name_ + ".LoadRun"); }
    // Adds "(changed)" while the inherited m_runChanged flag is set and then clears it, so a
    // second call with no new change logs plain "Recalculate".
    void Recalculate() override {
        log_.add(name_ + ".Recalculate" + (m_runChanged ? "(changed)" : ""));
        m_runChanged = false;
    }
    bool HasResults() override { return b_.hasResults; }
    // Fills the record from the behaviour, so selectedWells and selectedSets there decide what the
    // shell hands on to the other views.
    void GetWellSetInfo(PostRunWellSetInfo& out) override {
        log_.add(name_ + ".GetWellSetInfo");
        out.selectedWells = b_.selectedWells;
        out.selectedSets = b_.selectedSets;
    }
    void SetWellSetInfo(const PostRunWellSetInfo& info) override {
        std::string wells;
        // Wells become a string of 1 and 0 digits, so {true, false, true} is logged as
        // "SetWellSetInfo(101)".
        for (bool w : info.selectedWells) wells += w ? '1' : '0';
        log_.add(name_ + ".SetWellSetInfo(" + wells + ")");
    }
    void UpdateAnalysis() override { log_.add(name_ + ".UpdateAnalysis"); }
    void LoadAnalysisOptions() override { log_.add(name_ + ".LoadAnalysisOptions"); }
    void AnalysisUpdateRequest() override { log_.add(name_ + ".Request"); }
    void AnalysisUpdateApply() override { log_.add(name_ + ".Apply"); }
    // Only whether a pointer or null was passed is logged, not which view it was.
    void SetQuantView(ResultView* quant) override { log_.add(name_ + (quant ? ".SetQuantView" : ".SetQuantView(null)")); }
};

class FakeStatusView : public RecordingView<StatusView> {
public:
    using RecordingView::RecordingView;
    bool HoldsRunData() override { return b_.hasResults; }
    void PrepareForRun(CoreInterface) override { log_.add(name_ + ".PrepareForRun"); }
    // Not logged; only the wells it gives back show up, in later calls of other views.
    void GetSelectedWells(std::vector<bool>& out) override { out = b_.selectedWells; }
    void SetSelectedWells(const std::vector<bool>& wells) override {
        std::string s;
        for (bool w : wells) s += w ? '1' : '0';
        log_.add(name_ + ".SetSelectedWells(" + s + ")");
    }
};

class FakeMasterView : public RecordingView<MasterView> {
public:
    using RecordingView::RecordingView;
    void UpdateMasterSummary() override { log_.add(name_ + ".UpdateMasterSummary"); }
    // Not logged either; the value only shows up in the protocol view's downloadprotocol line.
    int readDurationMs() override { return b_.readDurationMs; }
};

class FakePlateView : public RecordingView<PlateView> {
public:
    using RecordingView::RecordingView;
    void setPlate(CoreInterface&) override { log_.add(name_ + ".setPlate"); }
    void downloadplate() override { log_.add(name_ + ".downloadplate"); }
    void RefreshDyeList() override { log_.add(name_ + ".RefreshDyeList"); }
};

class FakeProtocolView : public RecordingView<ProtocolView> {
public:
    using RecordingView::RecordingView;
    // Logs the inherited m_readDurationMs as it stands at the call, so a test can see the value
    // the shell gave the view beforehand, such as 25000 taken from the master view.
    void downloadprotocol() override {
        log_.add(name_ + ".downloadprotocol(" + std::to_string(m_readDurationMs) + ")");
    }
};

// The frame as the shell sees it; its calls are logged with the prefix "frame.".
class FakeHost : public ShellHost {
public:
    explicit FakeHost(ViewLog& log) : log_(log) {}
    // No parent window, so each Create call receives nullptr.
    void* viewParent() override { return nullptr; }
    // A fixed client area, so every view placed in a test gets the same rectangle.
    kvui::ScreenRect clientRect() override { return {0, 0, 1023, 660}; }
    void SetViewMenu(int kind) override { log_.add("frame.SetViewMenu(" + std::to_string(kind) + ")"); }
    void UpdateTitle() override { log_.add("frame.UpdateTitle"); }
    void beginWaitCursor() override { log_.add("frame.wait"); }
    void endWaitCursor() override { log_.add("frame.endwait"); }

private:
    ViewLog& log_;
};

// The short names the log uses.
inline const char* fakeName(int32_t kind) {
    switch (kind) {
    case ViewPlate: return "Plate";
    case ViewProtocol: return "Prot";
    case ViewStatus: return "Status";
    case ViewQuant: return "Quant";
    case ViewMelt: return "MC";
    case ViewMaster: return "Mast";
    case ViewAnalysis: return "Anal";
    // Kinds outside the seven are logged as "?".
    default: return "?";
    }
}

// Registers the fakes for the seven kinds (and takes them out again).
class FakeViews {
public:
    // Installs the host first and then one factory per kind; the loop treats ViewPlate to
    // ViewAnalysis as consecutive numbers. Each factory captures this, so a factory must not be
    // called once this object is gone, and the destructor removes them.
    FakeViews() {
        host_ = std::make_unique<FakeHost>(log);
        setShellHost(host_.get());
        for (int32_t kind = ViewPlate; kind <= ViewAnalysis; ++kind) {
            setViewFactory(kind, [this](int32_t k) -> ShellView* {
                // operator[] adds a default behaviour for any kind the test did not set, so such
                // kinds succeed; references into a std::map stay valid as other entries are added.
                ViewBehaviour& b = behaviour[k];
                if (b.failAllocation) return nullptr;
                const std::string name = fakeName(k);
                switch (k) {
                case ViewPlate: return new FakePlateView(name, log, b);
                case ViewProtocol: return new FakeProtocolView(name, log, b);
                case ViewStatus: return new FakeStatusView(name, log, b);
                case ViewMaster: return new FakeMasterView(name, log, b);
                default: return new FakeResultView(name, log, b);
                }
            });
        }
    }
    // Destroys the slot's views while the log and the host still exist, since their destructors
    // write to the log. The master view is deleted here separately, and the current view, the
    // factories and the host are cleared, so the next FakeViews starts with none of this one's
    // state.
    ~FakeViews() {
        InstrumentSlot& slot = curSlot();
        DestroyView(slot);
        delete slot.masterView;
        slot.masterView = nullptr;
        theSlotTable().currentView = nullptr;
        theSlotTable().currentViewKind = ViewNone;
        for (int32_t kind = ViewPlate; kind <= ViewAnalysis; ++kind) setViewFactory(kind, {});
        setShellHost(nullptr);
    }
    // Public so tests can read and take lines; every view made holds a reference to it.
    ViewLog log;
    std::map<int32_t, ViewBehaviour> behaviour;

private:
    std::unique_ptr<FakeHost> host_;
};

}  // namespace kvshelltest
