/*
 * Couples observers to scans. ScanSubject keeps a mutex-guarded list of observers and delivers
 * events to them in order. ScanController is one such observer: on the start event it starts the
 * oracle and wakes its watcher thread. The watcher polls oracle->step() every millisecond,
 * notifies a change under the tree's lock, and clears scanning_ after a final notification.
 */
#include "communication/ScanMedia/ScanSubject.h"

#include <algorithm>

ScanSubject::ScanSubject() : oracle_(std::make_unique<ScanOracle>()) {}

ScanSubject::~ScanSubject() = default;

void ScanSubject::Attach(ScanObserver* observer) {
    std::lock_guard<std::mutex> guard(lock_);
    // Null observers and observers already in the list are ignored.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ScanSubject::Detach(ScanObserver* observer) {
    std::lock_guard<std::mutex> guard(lock_);
    // Every copy of the observer is removed. Detaching an observer that is not in the list does
    // nothing.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void ScanSubject::Notify(int event, void* data) {
    std::vector<ScanObserver*> observers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The list is copied under the lock and the calls are made without it, so an Update may
        // Attach, Detach or Notify without deadlocking.
        observers = observers_;
    }
    for (ScanObserver* o : observers) o->Update(this, event, data);
}

ScanController::ScanController(ScanSubject* subject) : subject_(subject) {
    watcher_ = std::make_unique<OSUTThread>(&ScanController::WatchBody, this);
}

ScanController::~ScanController() { watcher_.reset(); }

void ScanController::Update(ScanSubject*, int event, void* data) {
    // A start event that arrives while this controller's scan runs is ignored.
    if (event != scanevent::kStartScan || scanning_.load()) return;
    auto* oracle = static_cast<ScanOracle*>(data);
    // A null data pointer falls back to the subject's own oracle.
    if (!oracle) oracle = subject_->GetOracle();
    oracle->getTree()->Reset();
    // If the start fails, scanning_ stays 0 and the watcher stays asleep.
    if (!oracle->start()) return;
    scanning_ = 1;
    // scanning_ is set before Resume, so the woken watcher finds a scan to follow.
    watcher_->Resume();
}

uint32_t ScanController::WatchBody(OSUTStartBlock* start) {
    static_cast<ScanController*>(start->data)->Watch(start->thread);
    start->thread->SetFinished();
    return 0;
}

void ScanController::Watch(OSUTThread* thread) {
    while (!thread->StopRequested()) {
        if (!scanning_.load()) {
            // With no scan running, the watcher sleeps until Update resumes it.
            thread->Suspend();
            continue;
        }
        ScanOracle* oracle = subject_->GetOracle();
        DeviceInfoTree* tree = oracle->getTree();
        for (;;) {
            // A stop request ends the thread at once and leaves scanning_ as it was.
            if (thread->StopRequested()) return;
            const int complete = oracle->step();
            tree->Lock();
            // The change flag is read and cleared under the tree's lock, so an observer's Update
            // sees the tree in a stable state.
            if (tree->IsChanged() || oracle->progressChanged()) {
                subject_->Notify(scanevent::kChanged);
                tree->SetChanged(0);
            }
            tree->Unlock();
            if (complete) break;
            // The watcher sleeps 1 ms between polls of a running scan.
            OSUTSleep(0.001);
        }
        // This final notification comes after step() has completed the tree.
        subject_->Notify(scanevent::kChanged);
        // scanning_ is cleared only after the final notification, so IsScanning reads 1 until
        // observers have heard of the end.
        scanning_ = 0;
    }
}
