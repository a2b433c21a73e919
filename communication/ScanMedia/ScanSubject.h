// The objects that join a window to a scan:
//   ScanSubject     owns the ScanOracle and notifies its observers, in the
//                   order they were attached, of an event with a data pointer;
//   ScanController  starts scans (event 2, data: the oracle) and owns the
//                   scan-watch thread, which polls a running scan every 1 ms
//                   and, under the tree's lock, notifies event 1 whenever the
//                   tree changed or the progress moved, and once more at the end.
// A window is a ScanObserver that handles every event other than 2. Its
// Update for event 1 runs on the scan-watch thread while that thread holds
// the tree's lock (the tree is stable then); a window hands the work to its
// own thread from there.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "communication/ScanMedia/ScanOracle.h"
#include "communication/utilities/OSUtils.h"

class ScanSubject;

namespace scanevent {
constexpr int kChanged = 1;    // the tree or the progress changed; data none
constexpr int kStartScan = 2;  // start a scan; data the ScanOracle
}  // namespace scanevent

class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    virtual void Update(ScanSubject* subject, int event, void* data) = 0;
};

class ScanSubject {
public:
    ScanSubject();  // builds the oracle (and with it the tree and the media)
    ~ScanSubject();
    ScanSubject(const ScanSubject&) = delete;
    ScanSubject& operator=(const ScanSubject&) = delete;

    // An observer already attached is not attached twice.
    void Attach(ScanObserver* observer);
    void Detach(ScanObserver* observer);
    // Calls every observer's Update in the order of attaching.
    void Notify(int event, void* data = nullptr);
    ScanOracle* GetOracle() { return oracle_.get(); }

private:
    std::unique_ptr<ScanOracle> oracle_;
    std::mutex lock_;
    std::vector<ScanObserver*> observers_;
};

class ScanController : public ScanObserver {
public:
    explicit ScanController(ScanSubject* subject);
    ~ScanController() override;  // ends the scan-watch thread

    // Event 2: when no scan of its own runs, resets the tree, starts the
    // oracle and wakes the scan-watch thread.
    void Update(ScanSubject* subject, int event, void* data) override;
    int IsScanning() const { return scanning_.load(); }

private:
    static uint32_t WatchBody(OSUTStartBlock* start);
    void Watch(OSUTThread* thread);

    ScanSubject* subject_;
    std::atomic<int> scanning_{0};
    std::unique_ptr<OSUTThread> watcher_;
};
