// The gradient window: start-up, limits, plate modes, sliders, fields,
// colours and the clipboard.
#include "tools/slopewise/tests/SlopewiseFixture.h"

#include "testkit/CommaLocale.h"
#include "tools/slopewise/SlopewiseApp.h"
#include "ui/qt/ControlId.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>

namespace kvsw::test {
namespace {

using D = CWellmapctrl1;

// Ninety-six wells is mode 1, and its start range 30 to 54 is the lowest minimum plus the largest
// span of 24. The sliders run 0 to 75 because a position p is 30 + p, and 30 + 75 = 105, the
// highest maximum.
TEST_F(SlopewiseTest, StartsWithNinetySixWellsFromThirtyToFiftyFour) {
    CSlopewiseDlg& d = make(false);
    EXPECT_EQ(d.windowTitle().toStdString(), "slopewise");
    for (int id : {1000, 1001, 1002, 1003, 1004, 1005}) EXPECT_NE(d.control(id), nullptr) << id;
    EXPECT_EQ(d.control(1000), d.plate().widget());
    EXPECT_EQ(d.plateMode(), 1);
    expectRange(30, 54);
    EXPECT_EQ(d.plateCombo()->currentIndex(), 1);
    EXPECT_EQ(d.plateCombo()->itemText(0).toStdString(), "48 wells");
    EXPECT_EQ(d.plateCombo()->itemText(1).toStdString(), "96 wells");
    for (QSlider* s : {d.minSlider(), d.maxSlider()}) {
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 75);
        EXPECT_EQ(s->pageStep(), 15);
        EXPECT_EQ(s->tickPosition(), QSlider::NoTicks);
    }
    // The plate: the dialog's properties, then the start-up's.
    EXPECT_EQ(get(D::DISPID_rows).i, 8);
    EXPECT_EQ(get(D::DISPID_columns).i, 12);
    // A true boolean property reads back as -1 and a false one as 0.
    EXPECT_EQ(get(D::DISPID_ShowColumnTemperatures).i, -1);
    EXPECT_EQ(get(D::DISPID_ShowRowTemperatures).i, 0);
    EXPECT_EQ(uint32_t(get(6).i), 0x00FFAAAAu);   // backColor (170, 170, 255)
    EXPECT_EQ(uint32_t(get(11).i), 0x00FFFFFFu);  // labelBackColor
    EXPECT_EQ(get(D::DISPID_handleSelections).i, 0);
    EXPECT_EQ(get(D::DISPID_highlightMouseOverWell).i, 0);
    // Column 5 is the sixth entry of the clipboard text below, 40.3; column 11 is the maximum.
    EXPECT_NEAR(get(D::DISPID_columnTemperature, {kvctl::Variant::fromLong(5)}).d, 40.3, 1e-9);
    EXPECT_NEAR(get(D::DISPID_columnTemperature, {kvctl::Variant::fromLong(11)}).d, 54.0, 1e-9);
    EXPECT_EQ(CSlopewiseDlg::TempsText(d.lastTemps()), "30.0 30.7 32.2 34.1 36.7 40.3 44.4 47.8 50.4 52.1 53.5 54.0");
    // The 48-well place is the 96-well one less 16.5 % of its width on each side.
    const QRect r96 = d.plateRect96(), r48 = d.plateRect48();
    EXPECT_EQ(d.plate().widget()->geometry(), r96);
    // Integer division truncates: a width of 400 gives a cut of 400 x 165 / 1000 = 66, so the
    // 48-well rectangle is 268 wide.
    const int cut = r96.width() * 165 / 1000;
    EXPECT_EQ(r48, QRect(r96.x() + cut, r96.y(), r96.width() - 2 * cut, r96.height()));
    // Menu 130.
    const auto menus = d.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text().toStdString(), "Edit");
    EXPECT_EQ(menus[1]->text().toStdString(), "Help");
    EXPECT_EQ(d.commands().action(ID_COPY_TEMPS)->text().toStdString(), "Copy Temps to Clipboard");
    EXPECT_EQ(d.commands().action(ID_APP_ABOUT)->text().toStdString(), "About...");
}

// Forty-eight wells is mode 0: 35 is the lowest minimum and 35 + 16 is 51. Rows replace columns
// here, and row 0 (the top) gets the maximum.
TEST_F(SlopewiseTest, StartsWithFortyEightWellsFromThirtyFiveToFiftyOne) {
    CSlopewiseDlg& d = make(true);
    EXPECT_EQ(d.plateMode(), 0);
    expectRange(35, 51);
    EXPECT_EQ(d.plateCombo()->currentIndex(), 0);
    EXPECT_EQ(d.plate().widget()->geometry(), d.plateRect48());
    EXPECT_EQ(get(D::DISPID_rows).i, 8);
    EXPECT_EQ(get(D::DISPID_columns).i, 6);
    EXPECT_EQ(get(D::DISPID_ShowRowTemperatures).i, -1);
    EXPECT_EQ(get(D::DISPID_ShowColumnTemperatures).i, 0);
    EXPECT_NEAR(get(D::DISPID_rowTemperature, {kvctl::Variant::fromLong(0)}).d, 51.0, 1e-9);
    EXPECT_NEAR(get(D::DISPID_rowTemperature, {kvctl::Variant::fromLong(7)}).d, 35.0, 1e-9);
    EXPECT_EQ(CSlopewiseDlg::TempsText(d.lastTemps()), "51.0 49.9 47.8 44.8 41.3 38.3 36.1 35.0");
}

// The cases run in order on one dialog, so each starts from the previous range. "40" keeps the
// maximum of 105 only within the span, so it becomes 40 + 24 = 64. "-9...9" gives a minimum of 30,
// and the maximum 105 is pulled down to 54.
TEST_F(SlopewiseTest, FieldValuesAreClampedToTheModesLimits) {
    CSlopewiseDlg& d = make(false);
    struct Case {
        int field;  // 1003 or 1004
        const char* text;
        int minTemp, maxTemp;
    } cases[] = {
        {1003, "200", 104, 105},
        {1003, "40", 40, 64},    // the maximum follows within the span of 24...
        {1004, "31", 30, 31},   // ...and the maximum pushes the minimum below it
        {1004, "79.5", 56, 80},  // rounded half up; span 24
        {1003, "99999999999999999999", 104, 105},
        {1003, "-99999999999999999999", 30, 54},
        {1004, "1E300", 81, 105},
        {1003, "", 30, 54},  // an empty field is 0: the lowest minimum
    };
    for (const Case& c : cases) {
        CNumberEdit* e = c.field == 1003 ? d.minEdit() : d.maxEdit();
        e->setText(QString::fromLatin1(c.text));
        if (c.field == 1003)
            d.OnKillfocusMinTemp();
        else
            d.OnKillfocusMaxTemp();
        SCOPED_TRACE(c.text);
        expectRange(c.minTemp, c.maxTemp);
    }
    // 48 wells: 35 to 98 and 36 to 99, a span of 16 at most.
    d.plateCombo()->setCurrentIndex(0);
    // In mode 0, 1E300 is held to the highest minimum 98 and the maximum is pushed to 99; then 0
    // is raised to the lowest maximum 36 and the minimum becomes 35.
    d.minEdit()->setText(QStringLiteral("1E300"));
    d.OnKillfocusMinTemp();
    expectRange(98, 99);
    d.maxEdit()->setText(QStringLiteral("0"));
    d.OnKillfocusMaxTemp();
    expectRange(35, 36);
}

// The fields hold 30 and 54.4, which rounds to the current 54, and SetMinTemp(30) repeats the
// current minimum, so the plate gets no call. Any real change repaints all 96 wells and all 12
// column labels.
TEST_F(SlopewiseTest, TheValueAlreadySetChangesNothing) {
    CSlopewiseDlg& d = make(false);
    calls.attach(d.plate());
    d.minEdit()->setText(QStringLiteral("30"));
    d.OnKillfocusMinTemp();
    d.maxEdit()->setText(QStringLiteral("54.4"));
    d.OnKillfocusMaxTemp();
    d.SetMinTemp(30);
    EXPECT_TRUE(calls.calls.empty());
    d.SetMinTemp(31);
    EXPECT_EQ(calls.count(D::DISPID_SetWellColor), 96);
    EXPECT_EQ(calls.count(D::DISPID_columnTemperature), 12);
}

// Case two: SetMaxTemp(105) pushes the minimum to 81, and SetMinTemp(90) then gives a span of 15;
// the 48-well limits clamp the maximum to 99. Case one: 30 is raised to 35, and the span 19 is cut
// to 16, giving 51. The ASSERT checks that setting the minimum left the maximum alone.
TEST_F(SlopewiseTest, SwitchingToFortyEightWellsPullsTheRangeInside) {
    struct Case {
        int setMax, setMin;  // set in this order
        int minTemp, maxTemp;
    } cases[] = {{54, 30, 35, 51}, {105, 90, 90, 99}, {84, 60, 60, 76}};
    for (const Case& c : cases) {
        CSlopewiseDlg& d = make(false);
        d.SetMaxTemp(c.setMax);
        d.SetMinTemp(c.setMin);
        ASSERT_EQ(d.maxTemp(), c.setMax);
        calls.clear();
        calls.attach(d.plate());
        d.plateCombo()->setCurrentIndex(0);  // as the user's selection
        SCOPED_TRACE(c.setMin);
        EXPECT_EQ(d.plateMode(), 0);
        expectRange(c.minTemp, c.maxTemp);
        EXPECT_EQ(d.lastTemps().size(), 8u);
        EXPECT_EQ(get(D::DISPID_columns).i, 6);
        EXPECT_EQ(d.plate().widget()->geometry(), d.plateRect48());
        EXPECT_EQ(calls.wellColours().size(), 48u);
        // And back: the range stays, the columns come back.
        d.plateCombo()->setCurrentIndex(1);
        // Switching back keeps the range, since every 48-well range also fits the 96-well limits.
        EXPECT_EQ(d.plateMode(), 1);
        expectRange(c.minTemp, c.maxTemp);
        EXPECT_EQ(d.lastTemps().size(), 12u);
        EXPECT_EQ(get(D::DISPID_columns).i, 12);
        EXPECT_EQ(d.plate().widget()->geometry(), d.plateRect96());
    }
}

TEST_F(SlopewiseTest, WellColoursRunFromTheMinimumsColourToTheMaximums) {
    CSlopewiseDlg& d = make(false);
    calls.attach(d.plate());
    d.UpdateGradient(30, 54);
    // q(30) = 0: (0, 255, 255); q(54) = 24/75 = 0.32: (81.6, 173.4, 173.4).
    // Column c has the fraction c/11 of the way: column 5 (0.4545) gets
    // red 37.09 -> 37, green 255 - 37.09 = 217.91 -> 218.
    auto w = calls.wellColours();
    ASSERT_EQ(w.size(), 96u);
    for (int r = 0; r < 8; ++r) {
        // Wells are numbered row by row, so the well of row r, column c is 12 x r + c.
        EXPECT_EQ(w[0 + 12 * r], rgb(0, 255, 255)) << r;
        EXPECT_EQ(w[5 + 12 * r], rgb(37, 218, 218)) << r;
        EXPECT_EQ(w[11 + 12 * r], rgb(82, 173, 173)) << r;  // 81.6 -> 82, 173.4 -> 173
    }
    // The ramp's end: 105 is (255, 0, 0) on the right-most column.
    calls.clear();
    // Raising the maximum to 105 pulls the minimum up to 105 - 24 = 81, which gives the left
    // column's colour below.
    d.SetMaxTemp(105);
    w = calls.wellColours();
    EXPECT_EQ(w[11], rgb(255, 0, 0));
    EXPECT_EQ(w[95], rgb(255, 0, 0));
    // q(81) = 51/75 = 0.68: (173.4, 81.6, 81.6).
    EXPECT_EQ(w[0], rgb(173, 82, 82));

    // 48 wells, 35 to 51: q(35) = 5/75: (17, 238, 238); q(51) = 0.28:
    // (71.4, 183.6, 183.6). The top row has the maximum's colour, the
    // bottom row the minimum's; plate row 3 is k = 4 (4/7 of the way):
    // red 17 + 0.5714 x 54.4 = 48.09 -> 48, green 238 - 31.09 = 206.91 -> 207.
    CSlopewiseDlg& d48 = make(true);
    // The plate calls of the first dialog are cleared so that only this dialog's 48 well colours
    // are counted.
    calls.clear();
    calls.attach(d48.plate());
    d48.UpdateGradient(35, 51);
    w = calls.wellColours();
    ASSERT_EQ(w.size(), 48u);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(w[c], rgb(71, 184, 184)) << c;
        EXPECT_EQ(w[18 + c], rgb(48, 207, 207)) << c;
        EXPECT_EQ(w[42 + c], rgb(17, 238, 238)) << c;
    }
    // The row temperatures go to plate rows 0 (top) to 7.
    EXPECT_EQ(calls.count(D::DISPID_rowTemperature), 8);
    EXPECT_EQ(calls.calls[0].id, D::DISPID_rowTemperature);
    EXPECT_EQ(calls.calls[0].args[0].i, 0);
    EXPECT_NEAR(calls.calls[0].args[1].d, 51.0, 1e-9);
}

// The cases run in order on one dialog. SB_RIGHT on the minimum slider gives 30 + 75 = 105, which
// is held to the highest minimum 104. SB_RIGHT on the maximum slider gives 105, and the minimum
// becomes 81.
TEST_F(SlopewiseTest, SliderScrollCodes) {
    CSlopewiseDlg& d = make(false);
    QSlider* lo = d.minSlider();
    QSlider* hi = d.maxSlider();
    struct Case {
        int code, pos;
        bool minimum;
        int minTemp, maxTemp;
    } cases[] = {
        {SB_LINERIGHT, 0, true, 31, 54},
        {SB_LINELEFT, 0, true, 30, 54},
        {SB_LINELEFT, 0, true, 30, 54},  // at the range minimum
        {SB_THUMBTRACK, 10, true, 40, 54},
        {SB_THUMBPOSITION, 12, true, 42, 54},
        {SB_RIGHT, 0, true, 104, 105},
        {SB_LEFT, 0, true, 30, 54},
        {SB_THUMBTRACK, 0, false, 30, 31},  // 30 is below the lowest maximum
        {SB_RIGHT, 0, false, 81, 105},
        {SB_LINERIGHT, 0, false, 81, 105},  // at the range maximum
        {SB_PAGELEFT, 0, false, 81, 105},   // the slider's own position
        {SB_ENDSCROLL, 0, false, 81, 105},
    };
    for (const Case& c : cases) {
        d.OnHScroll(c.code, c.pos, c.minimum ? lo : hi);
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.pos));
        expectRange(c.minTemp, c.maxTemp);
    }
    // Through the sliders' own actions (keys, clicks on the groove).
    d.SetMinTemp(30);
    // One single step adds 1 to 30, then a page step of 15 gives 46. SliderToMaximum gives 105
    // with 81, then one step down on the minimum gives 80 and pulls the maximum to 80 + 24.
    lo->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    expectRange(31, 54);
    lo->triggerAction(QAbstractSlider::SliderPageStepAdd);
    expectRange(46, 54);
    hi->triggerAction(QAbstractSlider::SliderToMaximum);
    expectRange(81, 105);
    lo->triggerAction(QAbstractSlider::SliderSingleStepSub);
    expectRange(80, 104);
    lo->setSliderDown(true);
    lo->setSliderPosition(60);  // a drag recomputes at every move
    expectRange(90, 104);
    lo->setSliderDown(false);
    expectRange(90, 104);

    // 48 wells: the sliders still run from 30; a minimum below 35 snaps back.
    d.plateCombo()->setCurrentIndex(0);
    // After the switch the range is 90 to 99; setting 40 pulls the maximum to 56. Position 2 is
    // 32, below 35, so it becomes 35, and the span cut makes the maximum 51.
    d.SetMinTemp(40);
    EXPECT_EQ(lo->maximum(), 75);
    d.OnHScroll(SB_THUMBTRACK, 2, lo);
    expectRange(35, 51);
    lo->triggerAction(QAbstractSlider::SliderToMinimum);
    expectRange(35, 51);
}

// The Copy command and a direct OnCopyTemps call give the same text. In 48-well mode the rows come
// from the top down, so the maximum comes first.
TEST_F(SlopewiseTest, CopyPutsTheTemperaturesWithPointsOnTheClipboard) {
    kvtest::CommaLocale comma(dir());  // where the system can make one
    CSlopewiseDlg& d = make(false);
    EXPECT_TRUE(d.commands().run(ID_COPY_TEMPS));
    EXPECT_EQ(fake.ui->text(), "30.0 30.7 32.2 34.1 36.7 40.3 44.4 47.8 50.4 52.1 53.5 54.0");
    d.SetMinTemp(81);
    d.SetMaxTemp(105);
    d.OnCopyTemps();
    EXPECT_EQ(fake.ui->text(), "81.0 81.7 83.2 85.1 87.7 91.3 95.4 98.8 101.4 103.1 104.5 105.0");
    d.plateCombo()->setCurrentIndex(0);
    d.SetMinTemp(35);
    d.SetMaxTemp(51);
    d.OnCopyTemps();
    EXPECT_EQ(fake.ui->text(), "51.0 49.9 47.8 44.8 41.3 38.3 36.1 35.0");
}

TEST_F(SlopewiseTest, AboutComesFromTheHelpMenu) {
    CSlopewiseDlg& d = make(false);
    std::string name;
    // The answer handler looks through the About box's labels for the program name while the box
    // is open.
    fake.ui->answerDialog(kvui::DialogAccepted, [&](void* p) {
        auto* box = static_cast<QDialog*>(p);
        for (QLabel* l : box->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("slopewise")) name = "slopewise";
    });
    EXPECT_TRUE(d.commands().run(ID_APP_ABOUT));
    const auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].kind, kvui::QuestionKind::Dialog);
    EXPECT_EQ(q[0].title, "About slopewise");
    EXPECT_EQ(name, "slopewise");
}

// Twenty nines make a valid but huge number. Enter hands the focus to the dialog, the lost focus
// takes the value and holds it to 104, and the maximum follows to 105.
TEST_F(SlopewiseTest, TypedDigitsAreTakenWhenEnterHandsTheFocusToTheDialog) {
    CSlopewiseDlg& d = make(false);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return d.isActiveWindow(); }));
    CNumberEdit* e = d.minEdit();
    e->setFocus();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return e->hasFocus(); }));
    e->selectAll();
    for (int i = 0; i < 20; ++i) {
        QKeyEvent k(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
        QApplication::sendEvent(e, &k);
    }
    EXPECT_EQ(e->text().size(), 20);
    EXPECT_TRUE(e->valid());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(e, &enter);
    EXPECT_TRUE(kvui::testing::waitFor([&] { return d.minTemp() == 104; }));
    expectRange(104, 105);
    EXPECT_TRUE(d.isVisible());  // Enter in a field does not close the dialog
    // Enter on the dialog itself is its OK.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&d, &again);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(SlopewiseTest, NoMessageAndNoWindowWithoutThePlateControl) {
    // Unregistering the Wellmap library makes creation by class id fail. Create then returns
    // false, DoModal -1 and InitInstance false, and no message box or dialog is asked for.
    auto unreg = reinterpret_cast<kvctl::HRESULT (*)()>(dlsym(dlopen(KV_WELLMAP_PATH, RTLD_NOW), "DllUnregisterServer"));
    ASSERT_EQ(unreg(), kvctl::S_OK);
    CSlopewiseDlg d(false);
    EXPECT_FALSE(d.Create());
    EXPECT_EQ(d.DoModal(), -1);
    CSlopewiseApp app;
    EXPECT_FALSE(app.InitInstance({"use48"}));
    EXPECT_TRUE(fake.ui->questions().empty());
}

}  // namespace
}  // namespace kvsw::test
