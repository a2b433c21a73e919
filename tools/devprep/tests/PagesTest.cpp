// Single pages: exit confirmations, placement on the screen, fixed sizes
// and pictures.
#include "tools/devprep/tests/WizardRig.h"
#include "tools/devprep/qt/Pages.h"
#include "ui/testing/LayoutWalker.h"

namespace kvdp::test {
namespace {

// The fixture adds nothing to WizardRig; each test builds its wizard with newWizard and reads
// pages through the rig's button, text and visiblePages helpers.
class Pages : public WizardRig {};

// Each row opens one page in a new wizard and clicks Exit twice. Answered No, the page must stay
// current and shown with ended still -1. Answered Yes, the wizard ends with 0 and no page is left
// visible.
TEST_F(Pages, ExitConfirmationTextsYesEndsNoStays) {
    // New and RealTime pages ask about Cancel, and Update pages ask about exit. The MainMenu row
    // puts its blank before the CR LF instead of after it, and CycerDetIntro says communicating,
    // so both rows are spelled out.
    const std::string operating = "Exiting this procedure may prevent your system from operating properly!";
    const std::string cancel = operating + "\r\n\r\n Are you sure you want to Cancel?";
    const std::string exit = operating + "\r\n\r\n Are you sure you want to exit?";
    const struct {
        Page page;
        std::string text;
    } rows[] = {
        {Page::MainMenu,
         "Exiting this procedure may prevent your system from operating properly! \r\n\r\n"
         "Are you sure you want to Cancel?"},
        {Page::CycerDetIntro,
         "Exiting this procedure may prevent your system from communicating properly!\r\n\r\n"
         " Are you sure you want to Cancel?"},
        {Page::New2, cancel},          {Page::New3, cancel},          {Page::New4, cancel},
        {Page::New5, cancel},          {Page::Update2, exit},         {Page::Update3, exit},
        {Page::Update4, exit},         {Page::Update5, exit},         {Page::RealTimeDet, cancel},
        {Page::RealTimeNew, cancel},   {Page::RealTimeNew1, cancel},  {Page::RealTimeNew2, cancel},
        {Page::RealTimeUpdate, cancel}, {Page::RealTimeUpdate2, cancel}, {Page::RealTimeUpdate3, cancel},
        {Page::RealTimeUpdate4, cancel},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(pageName(r.page));
        // Reset for each row, since the previous row's Yes left it at 0 and the check after No
        // expects -1.
        ended = -1;
        newWizard();
        wizard->open(r.page);
        // Counted before the click so that only the question this click adds is checked, whatever
        // opening the page asked.
        const size_t asked = fake.ui->questions().size();
        // The answer is queued before the click, for the fake to hand back when the page asks.
        fake.ui->answerMessage(kvui::IDNO);
        button("cmdExit")->click();
        const std::vector<kvui::Question> questions = fake.ui->questions();
        ASSERT_EQ(questions.size(), asked + 1);
        const kvui::Question& q = questions.back();
        EXPECT_EQ(q.text, r.text);
        EXPECT_EQ(q.title, "Wait ..");
        // The box's style flags are recorded as text in details.
        EXPECT_EQ(q.details, "MB_YESNO|MB_ICONWARNING");  // the exclamation icon
        EXPECT_EQ(ended, -1);
        EXPECT_EQ(wizard->current(), r.page);
        EXPECT_TRUE(wizard->page()->isVisible());

        fake.ui->answerMessage(kvui::IDYES);
        button("cmdExit")->click();
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(wizard->page(), nullptr);
        EXPECT_EQ(visiblePages(), 0);
        // Destroys this row's wizard before the next row makes another.
        wizard.reset();
    }
}

TEST_F(Pages, ExitWithoutConfirmation) {
    // frmNew6: its Exit does nothing. frmExit: closes and ends at once.
    newWizard();
    wizard->open(Page::New6);
    button("cmdExit")->click();
    EXPECT_EQ(wizard->current(), Page::New6);
    EXPECT_EQ(ended, -1);
    wizard->open(Page::Exit);
    button("cmdExit")->click();
    EXPECT_EQ(ended, 0);
    // Neither click asked anything.
    EXPECT_TRUE(fake.ui->questions().empty());
    // Pages without an Exit button.
    for (Page p : {Page::Splash, Page::Update, Page::TessScan, Page::RealtimeUpdateIntro}) {
        // Built directly rather than opened, so only its widgets are checked.
        WizardPage page(p, *wizard);
        EXPECT_EQ(page.button("cmdExit"), nullptr) << pageName(p);
    }
}

// The work area ends 40 px above the screen's bottom, yet the expected y centres on the full 1200
// px height. For the splash, 492 x 283 gives x = 1600 - 492 = 1108 and y = (1200 - 283) / 2 = 458
// by integer division.
TEST_F(Pages, PlacedAtTheRightScreenEdgeVerticallyCentred) {
    fake.screen->info.geometry = {0, 0, 1600, 1200};
    fake.screen->info.workArea = {0, 0, 1600, 1160};
    newWizard();
    // Sizes in twips / 15: the splash 7380 x 4245, frmNew3 8190 x 9165,
    // frmTessScan 7185 x 4830.
    const struct {
        Page page;
        int w, h;
    } rows[] = {{Page::Splash, 492, 283}, {Page::New3, 546, 611}, {Page::TessScan, 479, 322}};
    for (const auto& r : rows) {
        wizard->open(r.page);
        QWidget* w = wizard->page();
        EXPECT_EQ(w->size(), QSize(r.w, r.h)) << pageName(r.page);
        // Equal minimum and maximum sizes mean the page cannot be resized.
        EXPECT_EQ(w->minimumSize(), w->maximumSize()) << pageName(r.page);
        EXPECT_EQ(w->pos(), QPoint(1600 - r.w, (1200 - r.h) / 2)) << pageName(r.page);
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    }
    // Each open replaces the shown page, so after three opens one page is on screen.
    EXPECT_EQ(visiblePages(), 1);
}

// Rows check each page's title and its push-button captions; the pages are built directly, not
// opened.
TEST_F(Pages, EveryPageHasItsCaptionAndButtons) {
    newWizard();
    const struct {
        Page page;
        const char* caption;
        std::vector<const char*> buttons;
    } rows[] = {
        {Page::Splash, "Vantorix USB Device Identification", {}},
        {Page::MainMenu, "KV USB Device Initialization Procedure", {"Continue", "Exit"}},
        {Page::CycerDetIntro,
         "KV Thermal Cycler Detection",
         {"Lumetra/Lumetra2", "Cyclarix", "Petilux", "Continue", "Exit"}},
        {Page::New4, "USB Device Driver Procedure", {"Continue", "Exit"}},
        {Page::Update, "Update USB Device Driver Procedure", {"Continue"}},
        {Page::Update5, "Update USB Device Driver Procedure", {"Repeat Process", "Continue", "Exit"}},
        {Page::TessScan, "Cyclarix Bivane Acolyt Firmware Scanner/Updater", {"Continue"}},
        {Page::RealTimeNew2, "KV Real-Time Device USB Detection", {"Repeat Process", "Continue", "Exit"}},
        {Page::RealtimeUpdateIntro, "Update KV USB Device Driver Procedure", {"Continue"}},
        {Page::RealTimeUpdate3, "Update KV Real-Time USB Device Driver", {"Continue", "Exit"}},
        {Page::Exit, "KV USB Device Installation Procedure", {"Exit"}},
    };
    for (const auto& r : rows) {
        WizardPage page(r.page, *wizard);
        EXPECT_EQ(page.windowTitle().toStdString(), r.caption);
        std::vector<std::string> captions;
        // The comparison keeps order, so the captions must match the order in which findChildren
        // returns the buttons.
        for (QPushButton* b : page.findChildren<QPushButton*>()) captions.push_back(b->text().toStdString());
        EXPECT_EQ(captions, std::vector<std::string>(r.buttons.begin(), r.buttons.end())) << r.caption;
    }
}

// Grabs three pages as named PNG pictures, checks each window's layout, and samples pixels of the
// splash and of frmNew3.
TEST_F(Pages, Pictures) {
    newWizard();
    fake.screen->info.geometry = {0, 0, 1600, 1200};
    wizard->open(Page::Splash);
    QImage splash;
    EXPECT_FALSE(kvui::testing::grabPng(wizard->page(), "splash", &splash).empty());
    kvui::testing::checkLayout(wizard->page()->window(), "splash");
    // The white frame fills the splash but for its grey border.
    EXPECT_TRUE(kvui::testing::colourMatches(splash.pixel(20, splash.height() - 60), Qt::white));
    EXPECT_TRUE(kvui::testing::colourMatches(splash.pixel(2, 2), QColor(192, 192, 192)));

    wizard->open(Page::CycerDetIntro);
    EXPECT_FALSE(kvui::testing::grabPng(wizard->page(), "system-choice").empty());
    kvui::testing::checkLayout(wizard->page()->window(), "system-choice");

    wizard->open(Page::New3);
    QImage page;
    EXPECT_FALSE(kvui::testing::grabPng(wizard->page(), "frmNew3", &page).empty());
    kvui::testing::checkLayout(wizard->page()->window(), "frmNew3");
    // Two dialog pictures side by side, in the placeholder's grey.
    QLabel* left = wizard->page()->label("picDialog1");
    QLabel* right = wizard->page()->label("picDialog2");
    ASSERT_TRUE(left && right);
    EXPECT_LT(left->geometry().right(), right->geometry().left());
    // More than half of the left label's area must be the placeholder grey 212, 208, 200.
    EXPECT_GT(kvui::testing::countColour(page, QColor(212, 208, 200), 0, left->geometry()),
              left->width() * left->height() / 2);
    // The right picture must end within the grabbed width.
    EXPECT_LE(right->geometry().right(), page.width());
}

}  // namespace
}  // namespace kvdp::test
