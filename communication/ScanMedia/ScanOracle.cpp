/*
 * Owns the device tree and the four scan media, built in the order USB, serial, IPC, DAQ. start()
 * fans a scan out to the enabled media. step() is polled repeatedly: it averages the enabled
 * media's progress and, once all of them are done, completes the tree and returns to idle. The
 * caller is expected to call start() once and then step() until it returns 1.
 */
#include "communication/ScanMedia/ScanOracle.h"

namespace {
const char* const kScanOracleUnit = "ScanOracle.cpp";
}

ScanOracle::ScanOracle() {
    // The device classes are registered before any medium or tree is built, since both create
    // device records.
    devinfo::RegisterDeviceInfoClasses();
    tree_ = std::make_unique<DeviceInfoTree>();
    tree_->Reset();
    error_.Set(0, kScanOracleUnit, __LINE__);
    try {
        media_.push_back(std::make_unique<ScanMediaUSB>());
        media_.push_back(std::make_unique<ScanMediaSerial>());
        media_.push_back(std::make_unique<ScanMediaIPC>());
        media_.push_back(std::make_unique<ScanMediaDAQ>());
    } catch (const std::exception&) {
        // If a constructor throws, media_ keeps only the media built before it.
        error_.Set(devinfo::kErrNotBuilt, kScanOracleUnit, __LINE__);
        return;
    }
    // A medium whose constructor recorded an error marks the whole oracle as not built.
    for (auto& m : media_)
        if (m->getError().GetCode() != 0) error_.Set(devinfo::kErrNotBuilt, kScanOracleUnit, __LINE__);
}

ScanOracle::~ScanOracle() {
    // The workers go before the tree they file into.
    for (auto& m : media_) m->stopWorker();
    // Clearing the media runs their destructors, including the DAQ medium's driver release, while
    // the tree still exists.
    media_.clear();
    tree_.reset();
}

ScanMediaInfo* ScanOracle::medium(int index) {
    return index >= 0 && index < mediaCount() ? media_[static_cast<size_t>(index)].get() : nullptr;
}

int ScanOracle::start() {
    // The tree is reset before any worker starts filing into it.
    tree_->Reset();
    idle_ = 0;
    for (auto& m : media_) {
        if (!m) {
            error_.Set(devinfo::kErrMediumMissing, kScanOracleUnit, __LINE__);
            idle_ = 1;
            return 0;
        }
        // Every medium gets the oracle's query flag, including media that are disabled.
        m->setQueryFlag(query_.load());
        // Disabled media are skipped, and their isDone is never consulted by step().
        if (m->isEnabled() && !m->start(tree_.get())) {
            error_.Chain(m->getError(), kScanOracleUnit, __LINE__);
            idle_ = 1;
            return 0;
        }
    }
    return 1;
}

int ScanOracle::step() {
    // The previous value is saved first, so progressChanged compares against the value from before
    // this poll.
    previous_ = progress_.load();
    int sum = 0, enabled = 0;
    for (auto& m : media_)
        if (m && m->isEnabled()) {
            sum += m->getProgress();
            ++enabled;
        }
    // The mean is an integer average. For example, serial at 50 and DAQ at 100 give 75. With no
    // medium enabled it is 0.
    progress_ = enabled ? sum / enabled : 0;
    int result = 1;
    for (auto& m : media_) {
        if (!m) {
            error_.Set(devinfo::kErrMediumMissing, kScanOracleUnit, __LINE__);
            continue;
        }
        // A missing medium is logged, but only an enabled medium that is not yet done keeps the
        // scan running.
        if (m->isEnabled() && !m->isDone()) {
            error_.Set(devinfo::kErrStillScanning, kScanOracleUnit, __LINE__);
            result = 0;
        }
    }
    // Every medium is checked before returning, so the error reflects the last one still scanning.
    if (!result) return 0;
    // Completion returns to idle with a progress of 0, even when completing the tree fails below.
    idle_ = 1;
    progress_ = 0;
    if (!tree_->Complete()) {
        error_.Chain(tree_->Error(), kScanOracleUnit, __LINE__);
        return 0;
    }
    return 1;
}
