// The scan oracle: owns the device-information tree and the four scan media
// (USB, serial, IPC queue, data acquisition, in that order), starts a scan,
// reports the overall progress and tells when the scan is complete, at
// which point the tree pairs detectors with cyclers.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "communication/DeviceInfo/DeviceInfoTree.h"
#include "communication/ScanMedia/ScanMediaInfo.h"

class ScanOracle {
public:
    // Builds the tree, then the media; error 1 when one was not built.
    ScanOracle();
    ~ScanOracle();
    ScanOracle(const ScanOracle&) = delete;
    ScanOracle& operator=(const ScanOracle&) = delete;

    // Resets the tree and starts every enabled medium; 1, or 0 with the error.
    int start();
    // One poll: 1 when every enabled medium is done (the tree is completed
    // and the oracle idle again), 0 with error 3001 while one still scans.
    int step();

    int getProgress() const { return progress_.load(); }
    // The progress differs from the one before the last step.
    int progressChanged() const { return progress_.load() != previous_.load(); }
    int isIdle() const { return idle_.load(); }
    int getQueryFlag() const { return query_.load(); }
    void setQueryFlag(int query) { query_ = query ? 1 : 0; }
    DeviceInfoTree* getTree() { return tree_.get(); }
    int mediaCount() const { return static_cast<int>(media_.size()); }
    // The medium at the index; null past the end.
    ScanMediaInfo* medium(int index);
    const ErrorInfo& getError() const { return error_; }

private:
    ErrorInfo error_;
    std::atomic<int> idle_{1};
    std::atomic<int> query_{0};
    std::atomic<int> progress_{0};
    std::atomic<int> previous_{0};
    std::unique_ptr<DeviceInfoTree> tree_;
    std::vector<std::unique_ptr<ScanMediaInfo>> media_;
};
