// Fuzz target for the property streams of the Wellmap and Curvex controls:
// the bytes a host keeps for a control (its persisted properties, and the
// dialog records with their four-byte prefix). Whatever they hold, loading
// them, saving the state again, loading that and painting the control must
// never crash, and what a control saves it loads back to the same bytes.
#include "controls/Curvex/CurvexAlgsCtrl.h"
#include "controls/Curvex/CurvexGraphCtrl.h"
#include "controls/Wellmap/WellmapCtrl.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int g_argc = 1;
char g_arg0[] = "kvfuzz";
char* g_argv[] = {g_arg0, nullptr};

template <typename Ctl>
void paint(Ctl& c) {
    c.resize(160, 120);
    QImage img(c.size(), QImage::Format_RGB32);
    QPainter p(&img);
    c.draw(p, c.rect(), c.rect());
}

// What a control saves after a load, it loads back to the same bytes.
template <typename Ctl>
void saveLoadsBack(Ctl& c) {
    std::string saved;
    c.saveStream(saved);
    Ctl again;
    again.loadStream(saved);
    std::string twice;
    again.saveStream(twice);
    if (twice != saved) std::abort();
}

void endApplication() { delete QCoreApplication::instance(); }  // Qt frees what it holds

}  // namespace

// The control libraries are shared libraries that each carry their own copy
// of the ui layer (as when a program loads them by ProgID), so the sanitizer
// sees its globals twice. That is how they are built, not what this target
// is about.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(g_argc, g_argv);
    std::atexit(endApplication);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        wellmap::CWellmapCtrl c;
        c.resetState();
        c.loadStream(bytes);
        saveLoadsBack(c);
        paint(c);
        wellmap::CWellmapCtrl d;
        d.resetState();
        d.loadDialogRecord(bytes);
        paint(d);
    }
    {
        curvex::CCurvexGraphCtrl c;
        c.resetState();
        c.loadStream(bytes);
        saveLoadsBack(c);
        paint(c);
    }
    {
        curvex::CCurvexAlgsCtrl c;
        c.resetState();
        c.loadStream(bytes);
        saveLoadsBack(c);
    }
    return 0;
}
