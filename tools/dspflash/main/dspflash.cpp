// dspflash: the DSP firmware updater of the Vireo4 and Petilux detectors.
//   dspflash                                        by hand (or the customer wizard)
//   dspflash <connection string> <image> [true]     unattended; exit code 0
#include "tools/dspflash/app/AppFiles.h"
#include "tools/dspflash/app/CoreDetectorSession.h"
#include "tools/dspflash/app/CoreFlasher.h"
#include "tools/dspflash/qt/MainForm.h"
#include "platform/Settings.h"
#include "ui/qt/QtSeams.h"

#include <QApplication>
#include <QTimer>

#include <cmath>
#include <exception>
#include <memory>

namespace {

// The program's waits taken with KV_TIME_SCALE: its clock runs faster by
// that factor, so a 5 s wait passes in 5 s times the factor.
class ScaledClock : public kvui::Clock {
public:
    ScaledClock(std::shared_ptr<kvui::Clock> base, double scale) : base_(std::move(base)), scale_(scale) {}
    int64_t monotonicMs() override { return static_cast<int64_t>(static_cast<double>(base_->monotonicMs()) / scale_); }
    int64_t wallMs() override { return base_->wallMs(); }
    kvui::LocalTime localTime() override { return base_->localTime(); }
    void sleepMs(int64_t ms) override {
        if (ms > 0) base_->sleepMs(std::max<int64_t>(1, std::llround(static_cast<double>(ms) * scale_)));
    }

private:
    std::shared_ptr<kvui::Clock> base_;
    double scale_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(dspflash::kAppTitle);
    kvui::installStartupSeams();
    if (const double scale = kvplat::timeScale(); scale < 1.0)
        kvui::setClock(std::make_shared<ScaledClock>(kvui::seams().clock, scale));
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        dspflash::CoreFlasher flasher;
        dspflash::CoreDetectorSession session(flasher, dspflash::programFolder());
        dspflash::TMainForm form(session, flasher);
        dspflash::connectSession(session, flasher, form);
        QTimer::singleShot(500, &form, [&] {
            form.AutoUpdateTimerTimer(args, [](int code) { QCoreApplication::exit(code); });
        });
        return app.exec();
    } catch (const std::exception& e) {
        kvui::messageBox(e.what(), dspflash::kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR);
    } catch (...) {
        kvui::messageBox("", dspflash::kAppTitle, kvui::MB_OK | kvui::MB_ICONERROR);
    }
    return 0;
}
