// The flash of the updater over the core's USB link and programmer, with
// the window's status, memo and progress.
#pragma once

#include "tools/dspflash/app/Updater.h"
#include "tools/dspflash/core/CoreUi.h"
#include "tools/dspflash/core/FlashProgrammer.h"

#include <functional>
#include <string>

namespace dspflash {

class CoreFlasher : public Flasher, public CoreUi {
public:
    CoreFlasher() = default;
    explicit CoreFlasher(UpdateView& view) : view_(&view) {}
    void setView(UpdateView& view) { view_ = &view; }
    // The settings of the next flash (image file excepted).
    FlashSettings settings;
    std::string programFlash(const std::string& imageFile) override;
    void setOptions(const FlashOptions& options) override;
    void showImageStatistics(const std::string& imageFile) override;

    void messageBox(const std::string& caption, const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    void memo(const std::string& line) override { view_->memo(line); }
    void clearMemo() override { view_->clearMemo(); }
    void status(const std::string& text) override { view_->status(text); }
    void progress(int percent) override { view_->progress(percent, 100); }
    void log(const std::string& kind, const std::string& text) override;
    void pump() override { view_->pump(); }
    void sleepMs(int ms) override;

private:
    UpdateView none_;
    UpdateView* view_ = &none_;
};

}  // namespace dspflash
