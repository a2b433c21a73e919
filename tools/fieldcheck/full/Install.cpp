/*
 * Connects the full test and the diagnostics panels to windows that are already loaded.
 * installFullTest gives the test window a PerformTest callback and creates Panels, a QObject child
 * of the diagnostics window. Each time the window makes its controls, Panels rebuilds the LED
 * matrix, bench tests and timed run objects and adds their widgets and buttons to the LED and save
 * panels. QPointer guards make both callbacks do nothing once their target is gone.
 */
#include "tools/fieldcheck/full/Install.h"

#include "tools/fieldcheck/diag/FrmMain.h"
#include "tools/fieldcheck/diag/widgets/Controls.h"
#include "tools/fieldcheck/full/BenchTests.h"
#include "tools/fieldcheck/full/FullTest.h"
#include "tools/fieldcheck/full/GainAutoSet.h"
#include "tools/fieldcheck/full/LedMatrix.h"
#include "tools/fieldcheck/full/TimedRun.h"
#include "tools/fieldcheck/testwin/FrmTest.h"

#include <QLayout>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <memory>

namespace fieldcheck {

namespace {

// The procedures of the diagnostics window's LED and save panels, made
// anew with the window's controls; owned by the window.
class Panels : public QObject {
public:
    // Parented to the diagnostics window, so Qt deletes it with that window.
    Panels(FieldCheck& fc, FrmMain& diag) : QObject(&diag), fc_(fc) {}

    // The old objects are released first; then the gain switch is hooked and new objects are built
    // for the new controls.
    void controlsMade(FrmMain& diag) {
        matrix.reset();
        bench.reset();
        run.reset();
        installGainAutoSet(fc_, diag);
        matrix = std::make_unique<LedMatrix>(fc_, diag);
        bench = std::make_unique<BenchTests>(fc_, diag);
        run = std::make_unique<TimedRun>(fc_, diag);

        // The LED box is the parent of cwTestCurrent. Without it or its layout, no LED widgets or
        // buttons are added and cwTestCurrent keeps its old handler.
        QWidget* ledBox = diag.cwTestCurrent ? diag.cwTestCurrent->parentWidget() : nullptr;
        if (ledBox && ledBox->layout()) {
            QLayout* l = ledBox->layout();
            l->addWidget(&matrix->cwGetLEDMatrix());
            LedMatrix* m = matrix.get();
            BenchTests* b = bench.get();
            // Each button is connected with the box as context, so the connection ends when the
            // box is deleted.
            button(ledBox, "cmdWriteMatrix", "Save LED Matrix into EPROM", [m] { m->WriteLed_Current(); });
            button(ledBox, "cmdResetLEDmatrix", "Reset LED matrix", [m] { m->cmdResetLEDmatrix_Click(); });
            l->addWidget(&bench->cwTestDAC());
            l->addWidget(&bench->cwIndivCurrAdjEnable());
            l->addWidget(&bench->cwContTestWrite());
            button(ledBox, "cmdCrossTalk", "Measure Crosstalk", [b] { b->CrossTalkMeasurement(); })
                ->setToolTip(QStringLiteral("Initiates crosstalk measurement procedure"));
            diag.cwTestCurrent->onValueChanged = [b](double v) { b->cwTestCurrent_Changed(v); };
        }
        if (diag.picSAVE_DATA && diag.picSAVE_DATA->layout()) {
            diag.picSAVE_DATA->layout()->addWidget(&run->cwSaveTest());
            TimedRun* t = run.get();
            // The timed run takes the controls' current values; the save count is rounded to a
            // whole number, e.g. 2.6 becomes 3.
            t->TestInterval = diag.cwTestInterval->value();
            t->SaveNumber = int32_t(std::lround(diag.cwSaveNumber->value()));
            diag.cwTestInterval->onValueChanged = [t](double v) { t->cwTestInterval_ValueChanged(v); };
            diag.cwSaveNumber->onValueChanged = [t](double v) { t->cwSaveNumber_ValueChanged(int32_t(std::lround(v))); };
        }
    }

    std::unique_ptr<LedMatrix> matrix;
    std::unique_ptr<BenchTests> bench;
    std::unique_ptr<TimedRun> run;

private:
    // Creates a named button in the box, appends it to the box's layout and returns it so callers
    // can set more properties. The box must have a layout.
    template <typename F>
    static QPushButton* button(QWidget* box, const char* name, const char* text, F&& click) {
        auto* b = new QPushButton(QString::fromLatin1(text), box);
        b->setObjectName(QString::fromLatin1(name));
        QObject::connect(b, &QPushButton::clicked, box, std::forward<F>(click));
        box->layout()->addWidget(b);
        return b;
    }

    FieldCheck& fc_;
};

}  // namespace

bool installFullTest(FieldCheck& fc, QWidget* testWindow, QWidget* diagnostics) {
    auto* test = dynamic_cast<FrmTest*>(testWindow);
    auto* diag = dynamic_cast<FrmMain*>(diagnostics);
    if (!test || !diag) return false;
    // Through the QPointer, the ControlsMade callback does nothing once the window has deleted the
    // panels.
    auto* panels = new Panels(fc, *diag);
    QPointer<Panels> keep(panels);
    diag->services.ControlsMade = [keep](FrmMain& w) {
        if (keep) keep->controlsMade(w);
    };
    // The window is loaded already: its controls get theirs now.
    if (diag->cwTestCurrent) panels->controlsMade(*diag);
    QPointer<FrmMain> window(diag);
    // The test window holds only a QPointer, so Start Full Test after the diagnostics window is
    // gone does nothing.
    test->PerformTest = [window](FieldCheck& f, TestBoard& board) {
        if (window) PerformTest(f, board, *window);
    };
    return true;
}

}  // namespace fieldcheck
