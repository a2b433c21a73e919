// The whole wizard from the splash on: system choice x marker files -> the
// pages it shows, buttons pressed offscreen, timers fired by the fake clock.
#include <QKeyEvent>
#include <QMouseEvent>

#include "tools/devprep/tests/WizardRig.h"

namespace kvdp::test {
namespace {

using ChainPages = std::vector<std::string>;

class Chain : public WizardRig {
protected:
    // Runs `steps` and gives the pages in the order they opened ("end" when
    // the program ended). A step is a button's objectName, or "timer": the
    // current page's timer runs out (the splash's 6 s; on the firmware scan
    // the 22 s, the scan, then the 5 s).
    ChainPages run(const std::vector<std::string>& steps) {
        // The list starts with the page already open before any step, so every expected list
        // begins with "frmSplash". Because note adds a name only when it differs from the last
        // one, a step that leaves the same page open adds nothing; this is how "Continue does
        // nothing" yields exactly kStart. A page that comes back after another, like frmUpdate2
        // after frmUpdate5, is listed again.
        ChainPages seen{current()};
        auto note = [&] {
            // The rig sets ended to -1 before each start, and the wizard's end callback stores its
            // exit code there. From then on the position reads "end" instead of a page name.
            const std::string now = ended >= 0 ? "end" : current();
            if (now != seen.back()) seen.push_back(now);
        };
        for (const std::string& step : steps) {
            // Once the program has ended, a further step is a fault in the case, so the loop
            // stops.
            if (ended >= 0) {
                ADD_FAILURE() << "step " << step << " after the end";
                break;
            }
            const Page before = wizard->current();
            // On the firmware scan page a "timer" step has two waits. The first waits up to 22 s
            // for Continue to be visible; the second waits up to 5 s more for the page to change.
            // Each wait is expected to report success.
            if (step == "timer" && before == Page::TessScan) {
                EXPECT_TRUE(advance(22000, [&] {
                    return button("cmdContinue") && button("cmdContinue")->isVisible();
                }));
                EXPECT_TRUE(advance(5000, [&] { return wizard->current() != before; }));
            } else if (step == "timer") {
                // Any other "timer" step is the splash's 6 s, and it counts as done once a
                // different page is open.
                EXPECT_TRUE(advance(6000, [&] { return wizard->current() != before; }));
            } else {
                // Buttons are found by objectName. A missing one stops the case, since every later
                // step would run on the wrong page.
                QPushButton* b = button(step.c_str());
                if (!b) {
                    ADD_FAILURE() << "no button " << step << " on " << current();
                    break;
                }
                // This check fails a case that presses a button the page keeps hidden, such as the
                // scan page's Continue before its timers have run.
                EXPECT_TRUE(b->isVisible()) << step << " on " << current();
                b->click();
            }
            note();
            // At most one page window may be visible after any step, whether the step opened a
            // page or ended the program.
            EXPECT_LE(visiblePages(), 1) << "after " << step;
        }
        return seen;
    }
};

// markers names the files created before the start, steps is run's input, and pages is the exact
// list run must return.
struct Case {
    const char* name;
    std::vector<std::string> markers;
    std::vector<std::string> steps;
    ChainPages pages;
};

// These are the pages after the two default steps. The splash timer opens the main menu, and
// Continue opens frmCycerDetIntro, where the system is chosen.
const ChainPages kStart{"frmSplash", "frmMainMenu", "frmCycerDetIntro"};

// Gives kStart with the case's later pages appended, so starting({"end"}) is the three start pages
// followed by "end".
ChainPages starting(std::initializer_list<std::string> rest) {
    ChainPages p = kStart;
    p.insert(p.end(), rest);
    return p;
}

// Gives the splash timer and the main menu's Continue, followed by the case's own steps.
std::vector<std::string> steps(std::initializer_list<std::string> rest) {
    std::vector<std::string> s{"timer", "cmdContinue"};
    s.insert(s.end(), rest);
    return s;
}

TEST_F(Chain, SystemChoiceAndMarkersGiveThePages) {
    const std::string C = "cmdContinue";
    const Case cases[] = {
        {"dual-block, no marker: Continue does nothing", {}, steps({C}), kStart},
        {"dual-block, NOUPDATENEEDED only",
         {"NOUPDATENEEDED"},
         steps({C, "timer", C, "cmdExit"}),
         starting({"frmTessScan", "frmRealTimeDet", "frmExit", "end"})},
        {"dual-block, NEW only",
         {"NEW"},
         steps({C, C, C, C, C, C, "timer", C, C, C, C, "cmdExit"}),
         starting({"frmNew2", "frmNew3", "frmNew4", "frmNew5", "frmNew6", "frmTessScan", "frmRealTimeDet",
                   "frmRealTimeNew", "frmRealTimeNew1", "frmRealTimeNew2", "frmExit", "end"})},
        {"dual-block, KVTHERMAL: update chain with a repeat, then the scan",
         {"KVTHERMAL"},
         steps({C, C, C, C, C, "cmdRepeat", C, C, C, C, "timer", C, "cmdExit"}),
         starting({"frmUpdate", "frmUpdate2", "frmUpdate3", "frmUpdate4", "frmUpdate5", "frmUpdate2", "frmUpdate3",
                   "frmUpdate4", "frmUpdate5", "frmTessScan", "frmRealTimeDet", "frmExit", "end"})},
        {"dual-block, KVTHERMAL_NEW", {"KVTHERMAL_NEW"}, steps({C}), starting({"frmNew2"})},
        {"dual-block, KVTHERMAL_NOUPDATENEEDED", {"KVTHERMAL_NOUPDATENEEDED"}, steps({C}),
         starting({"frmTessScan"})},
        {"dual-block, several markers open the first page only",
         {"KVTHERMAL", "NOUPDATENEEDED", "KVTHERMAL_NOUPDATENEEDED"},
         steps({C}),
         starting({"frmUpdate"})},
        {"dual-block, TESS markers decide nothing", {"TESS_NEW", "TESS_NOUPDATENEEDED"}, steps({C}), kStart},
        {"Petilux with KVTHERMAL: update chain, then the detector without a scan",
         {"KVTHERMAL"},
         steps({"cmdPetilux", C, C, C, C, C, C, "cmdExit"}),
         starting({"frmUpdate", "frmUpdate2", "frmUpdate3", "frmUpdate4", "frmUpdate5", "frmRealTimeDet", "frmExit",
                   "end"})},
        {"Petilux with NEW and KVTHERMAL: new chain, then the new detector driver",
         {"NEW", "KVTHERMAL"},
         steps({"cmdPetilux", C, C, C, C, C, C}),
         starting({"frmNew2", "frmNew3", "frmNew4", "frmNew5", "frmNew6", "frmRealTimeDet", "frmRealTimeNew"})},
        {"Petilux with NOUPDATENEEDED: no page follows", {"NOUPDATENEEDED", "KVTHERMAL_NEW"},
         steps({"cmdPetilux"}), starting({"end"})},
        {"Petilux with KVTHERMAL_NEW", {"KVTHERMAL_NEW"}, steps({"cmdPetilux"}), starting({"frmNew2"})},
        {"Petilux, no marker", {}, steps({"cmdPetilux", C}), starting({"frmRealTimeDet", "frmExit"})},
        {"Cyclarix with HARWICK: detector update chain with a repeat",
         {"HARWICK"},
         steps({"cmdNoAcolyts", C, C, C, C, C, "cmdRepeat", C, C, C, C, "cmdExit"}),
         starting({"frmRealTimeDet", "frmRealtimeUpdateIntro", "frmRealTimeUpdate", "frmRealTimeUpdate2",
                   "frmRealTimeUpdate3", "frmRealTimeUpdate4", "frmRealTimeUpdate", "frmRealTimeUpdate2",
                   "frmRealTimeUpdate3", "frmRealTimeUpdate4", "frmExit", "end"})},
        {"Cyclarix with HARWICK_NEW: new detector chain with a repeat",
         {"HARWICK_NEW", "KVTHERMAL"},
         steps({"cmdNoAcolyts", C, C, C, "cmdRepeat", C, C, C}),
         starting({"frmRealTimeDet", "frmRealTimeNew", "frmRealTimeNew1", "frmRealTimeNew2", "frmRealTimeNew",
                   "frmRealTimeNew1", "frmRealTimeNew2", "frmExit"})},
        {"Cyclarix with HARWICK and HARWICK_NOUPDATENEEDED", {"HARWICK", "HARWICK_NOUPDATENEEDED"},
         steps({"cmdNoAcolyts", C}), starting({"frmRealTimeDet", "frmExit"})},
        {"Cyclarix ignores the cycler's markers", {"KVTHERMAL", "KVTHERMAL_NEW"}, steps({"cmdNoAcolyts", C}),
         starting({"frmRealTimeDet", "frmExit"})},
        {"Lumetra: nothing to install", {"NEW", "HARWICK"}, steps({"cmdLumetra", "cmdExit"}),
         starting({"frmExit", "end"})},
    };
    // Each case starts from scratch. The drive folder is wiped and the program reinstalled with
    // only this case's markers, and ended is reset so the last case's end is not seen. The wizard
    // is destroyed after the case, so its pages and timers do not carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder());
        install();
        for (const std::string& m : c.markers) marker(m);
        ended = -1;
        startWizard();
        ASSERT_EQ(current(), "frmSplash");
        EXPECT_EQ(run(c.steps), c.pages);
        wizard.reset();
    }
}

// Choosing Petilux puts up exactly one informational box asking for the cable and sets the
// small-detector flag. Opening the main menu again clears the flag.
TEST_F(Chain, PetiluxAsksForTheCableFirstAndTheMainMenuClearsTheFlag) {
    install();
    startWizard();
    run({"timer", "cmdContinue", "cmdPetilux"});
    const std::vector<kvui::Question> asked = fake.ui->questions();
    ASSERT_EQ(asked.size(), 1u);
    const kvui::Question& q = asked[0];
    EXPECT_EQ(q.title, "Connect/Power Petilux ");
    EXPECT_EQ(q.text, "Please connect the USB cable from \r\nyour PC to the Petilux and turn power on \r\n"
                      "to the Petilux now.");
    EXPECT_EQ(q.details, "MB_OK|MB_ICONINFORMATION");
    EXPECT_TRUE(wizard->smallDetector());
    wizard->open(Page::MainMenu);
    EXPECT_FALSE(wizard->smallDetector());
}

TEST_F(Chain, MainProgramOnDriveDOnly) {
    install('D');
    // The marker is made under drive C, while the program is found only on D. NOUPDATENEEDED on D
    // therefore decides the page, and the scan opens instead of frmNew2.
    marker("NEW");  // on C: only, so not read
    std::filesystem::create_directories(folder('D') + "/Utils");
    put(folder('D') + "/Utils/NOUPDATENEEDED.txt");
    startWizard();
    EXPECT_EQ(wizard->installFolder(), "D:\\Program Files\\Lumetra Monitor 3");
    EXPECT_EQ(run({"timer", "cmdContinue", "cmdContinue"}), starting({"frmTessScan"}));
}

// Only an empty install folder exists on C, so start finds no main program. The wizard ends with
// code 0 and never opens a page; the one message box is the only output.
TEST_F(Chain, NoMainProgramGivesTheMessageAndNoPage) {
    std::filesystem::create_directories(folder('C'));
    startWizard();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(wizard->page(), nullptr);
    EXPECT_EQ(visiblePages(), 0);
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text,
              "Lumetra Monitor has yet to be installed.\r\n\r\n Reinstall Lumetra Monitor.");
    EXPECT_EQ(fake.ui->questions()[0].title, "Real-Time USB Device Installation");
    EXPECT_EQ(fake.ui->questions()[0].details, "MB_OK");
}

// The loop runs twice with the same checks: way 0 sends a Space key and way 1 a left click.
TEST_F(Chain, SplashEndsTheProgramOnAKeyOrAClick) {
    install();
    for (int way = 0; way < 2; ++way) {
        ended = -1;
        startWizard();
        ASSERT_EQ(current(), "frmSplash");
        EXPECT_EQ(text("lblVersion"), "Version 1.0.0");
        EXPECT_EQ(text("lblProductName"), "Real-Time USB Device Installation");
        // This stops 10 ms short of the splash's 6 s, so the key or click below lands while the
        // splash is still open.
        advance(5990, [] { return true; });
        serve();
        ASSERT_EQ(current(), "frmSplash");
        if (way == 0) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
            QApplication::sendEvent(wizard->page(), &key);
        } else {
            const QPointF at(3, 3);  // on the frame
            QMouseEvent click(QEvent::MouseButtonPress, at, wizard->page()->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(wizard->page(), &click);
        }
        EXPECT_EQ(ended, 0) << way;
        EXPECT_EQ(wizard->page(), nullptr);
        // The splash timer is gone with it: no main menu follows.
        advance(10000, [] { return true; });
        serve();
        EXPECT_EQ(visiblePages(), 0);
        wizard.reset();
    }
}

// The test opens the detector page directly, skipping the splash. Closing its window counts as
// ending the program with code 0 and leaves no page open.
TEST_F(Chain, ClosingThePageWindowEndsTheProgram) {
    newWizard();
    wizard->open(Page::RealTimeDet);
    wizard->page()->close();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(wizard->page(), nullptr);
}

}  // namespace
}  // namespace kvdp::test
