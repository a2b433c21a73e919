/*
 * Tests the numeric field in two layers. NumericRules is a value type that parses text, judges
 * validity, formats numbers and filters key codes. CNumericEdit is the widget that applies those
 * rules while the user types or presses Escape or Enter, and when the program sets values. The
 * widget tests run on the offscreen fixture and wait for visibility and focus before sending keys
 * where focus matters.
 */
#include "gui/kit/NumericEdit.h"

#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <cfloat>

namespace {

NumericRules rules(int digits, int decimals, bool range = false, double lo = 0, double hi = 0) {
    NumericRules r;
    r.intDigits = digits;
    r.decimals = decimals;
    // hasDecimals is derived rather than passed, so every rule set built here with 0 decimals has
    // it off.
    r.hasDecimals = decimals > 0;
    if (range) {
        r.rangeOn = true;
        r.minValue = lo;
        r.maxValue = hi;
    }
    return r;
}

TEST(ParsedNumberTest, SplitsIntoItsPieces) {
    // The mantissa keeps the sign and both parts. The exponent keeps its sign but drops the E.
    const ParsedNumber p = parseNumber("-12.50e+3");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.mantissa, "-12.50");
    EXPECT_EQ(p.intPart, "-12");
    EXPECT_EQ(p.fracPart, "50");
    EXPECT_EQ(p.exponent, "+3");
}

TEST(ParsedNumberTest, TextsThatAreNotNumbers) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"4", true},     {"+4", true},    {"--4", false},  {"1.2.3", false}, {"E5", false},
        {"5E", false},   {"1E5E2", false}, {"5e2", true},   {".", false},     {"+", false},
        {"5.", true},    {".5", true},    {"4-", false},   {"1e-5", true},    {"1.5e2.0", false},
        {"", false},     {"12a", false},
        // ln(1e130) + 170 = 299.3 passes; ln(1e131) + 170 = 301.6 does not.
        {"1e130E", false}, {"1E170", true}, {"1E301", false}, {"9E300", false}, {"1E300", true},
        // A mantissa of 0 (ln = minus infinity) passes.
        {"0E999", true},
        // The fixed-width format pads short values with leading blanks.
        {"  0.5", true},
    };
    // Each text is quoted in the failure message, so leading blanks and the empty text stay
    // visible.
    for (const Case& c : cases) EXPECT_EQ(parseNumber(c.text).ok, c.ok) << '"' << c.text << '"';
}

TEST(NumericRulesTest, Validity) {
    struct Case {
        NumericRules r;
        const char* text;
        bool valid;
    } cases[] = {
        // Range 30 to 110 without decimals: the tolerance is 0.1.
        {rules(0, 0, true, 30, 110), "29", false},
        {rules(0, 0, true, 30, 110), "30", true},
        {rules(0, 0, true, 30, 110), "110", true},
        {rules(0, 0, true, 30, 110), "111", false},
        {rules(0, 0, true, 30, 110), "29.95", true},  // 29.95 + 0.1 >= 30
        {rules(0, 0, true, 30, 110), "29.85", false},
        // One decimal, 0.1 to 2.5: the tolerance is 0.01.
        {rules(0, 1, true, 0.1, 2.5), "0.1", true},
        {rules(0, 1, true, 0.1, 2.5), "2.6", false},
        {rules(0, 1, true, 0.1, 2.5), "2.5", true},
        {rules(0, 1, true, 0.1, 2.5), "0.09", false},  // two decimals
        // Digit counts: the sign counts as an integer digit.
        {rules(3, 0), "999", true},
        {rules(3, 0), "1000", false},
        {rules(3, 0), "-99", true},
        {rules(3, 0), "-999", false},
        {rules(0, 2), "3.14", true},
        {rules(0, 2), "3.141", false},
        {rules(0, 0), "3.14159", true},  // 0 decimals: any
        // Without a range any number is valid, a non-number never.
        {rules(0, 0), "abc", false},
        {rules(0, 0), "-5", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.r.isValid(c.text), c.valid) << c.text;

    NumericRules e = rules(0, 0);
    // This caps the exponent at two characters, so 1E123 fails on its length alone.
    e.expDigits = 2;
    EXPECT_TRUE(e.isValid("1E12"));
    EXPECT_FALSE(e.isValid("1E123"));
    EXPECT_TRUE(e.isValid("1E-9"));   // the sign counts: 2 characters
    EXPECT_FALSE(e.isValid("1E-10"));
}

TEST(NumericRulesTest, GridCheckKeepsValuesOnTheSteps) {
    NumericRules r = rules(0, 1, true, 60, 100);
    // A step of 0.5 counted from the range's low end of 60 gives the allowed values 60, 60.5, 61
    // and so on.
    r.auxValue = 0.5;
    EXPECT_TRUE(r.isValid("71.6"));  // off until switched on
    r.gridOn = true;
    EXPECT_TRUE(r.isValid("71.5"));   // (71.5 - 60) / 0.5 = 23
    EXPECT_FALSE(r.isValid("71.6"));  // 23.2
    EXPECT_TRUE(r.isValid("60"));
    EXPECT_FALSE(r.isValid("59.5"));  // the range still holds
}

TEST(NumericRulesTest, Formatting) {
    struct Case {
        int digits, decimals;
        double value;
        const char* text;
    } cases[] = {
        {3, 1, 95, "95.0"},       {0, 0, 99.9, "99"},       {0, 0, -99.9, "-99"},
        {3, 1, 0.25, "0.2"},      {5, 1, 0.5, "  0.5"},     {7, 7, 1.5, "1.5000000"},
        {0, 2, 3.14159, "3.14"},  {0, 0, 1e20, "2147483647"},
    };
    // With no decimals, 99.9 gives 99 and -99.9 gives -99, so the fraction is cut rather than
    // rounded. Short results are padded on the left to the digit count: 0.5 in 5 digits is two
    // blanks then 0.5. 1e20 is clamped to 2147483647.
    for (const Case& c : cases) EXPECT_EQ(rules(c.digits, c.decimals).format(c.value), c.text) << c.value;
}

TEST(NumericRulesTest, CharacterFilter) {
    NumericRules plain = rules(0, 0);
    // A range starting at 0 refuses '-', while the -60 to 60 range accepts it.
    NumericRules fromZero = rules(0, 1, true, 0, 10);
    NumericRules negative = rules(0, 0, true, -60, 60);
    NumericRules exponent = rules(0, 0);
    exponent.allowExponent = true;
    struct Case {
        const NumericRules* r;
        int ch;
        bool passes;
    } cases[] = {
        {&plain, '7', true},        {&plain, '-', false},      {&plain, '.', false},
        {&plain, 'E', false},       {&plain, 'a', false},      {&plain, ' ', false},
        {&plain, 3, true},          {&plain, 8, true},         {&plain, 22, true},
        {&plain, 26, true},         {&plain, 24, false},       {&plain, 1, false},
        {&fromZero, '-', false},    {&fromZero, '.', true},    {&negative, '-', true},
        {&exponent, 'E', true},     {&exponent, 'e', true},    {&plain, 13, false},
    };
    // Code 24 fails while 22 and 26 on either side pass, so the filter admits single control codes
    // rather than a span of them.
    for (const Case& c : cases) EXPECT_EQ(c.r->passes(c.ch), c.passes) << c.ch;
    // The text limit: max(digits + 1, 2) + exponent (digits + 2) + decimals + 1.
    NumericRules limit = rules(3, 1);
    // For 3 digits and 1 decimal: max(3 + 1, 2) = 4, plus 1 decimal, plus the final 1, gives 6.
    EXPECT_EQ(limit.textLimit(), 4 + 1 + 1);
    limit.allowExponent = true;
    limit.expDigits = 2;
    // An exponent of 2 digits adds 2 + 2 = 4.
    EXPECT_EQ(limit.textLimit(), 4 + 4 + 1 + 1);
    // With nothing set: max(0 + 1, 2) = 2, plus 0 decimals and the final 1, gives 3.
    EXPECT_EQ(rules(0, 0).textLimit(), 3);
}

class NumericEditTest : public kvui::testing::OffscreenTest {};

TEST_F(NumericEditTest, SetValueFormatsAndLimits) {
    CNumericEdit e;
    e.SetDigits(3);
    e.SetDecimals(1);
    // The widget's length limit equals the textLimit of 6 traced above for the same counts.
    EXPECT_EQ(e.maxLength(), 6);
    e.SetValue(95);
    EXPECT_EQ(e.text(), "95.0");
    EXPECT_EQ(e.cursorPosition(), 4);
    EXPECT_DOUBLE_EQ(e.GetValue(), 95.0);
    e.setText("abc");
    // Text that is not a number reads back as 0.
    EXPECT_DOUBLE_EQ(e.GetValue(), 0.0);
}

TEST_F(NumericEditTest, TypingGoesThroughTheFilter) {
    CNumericEdit e;
    e.SetRange(0, 100);
    e.show();
    e.setFocus();
    // Each character is sent as a key press and meets the filter. The x is dropped like any
    // letter.
    QTest::keyClicks(&e, "1-2.x3");
    EXPECT_EQ(e.text(), "123");  // "-" refused from 0 up, "." without decimals
    CNumericEdit n;
    n.SetRange(-60, 60);
    QTest::keyClicks(&n, "-4");
    EXPECT_EQ(n.text(), "-4");
}

TEST_F(NumericEditTest, EscapeRestoresTheFocusValueAndEnterReformats) {
    QWidget parent;
    CNumericEdit e(&parent);
    CNumericEdit other(&parent);
    e.SetDigits(3);
    e.SetDecimals(1);
    e.SetValue(12.5);
    parent.show();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return parent.isVisible(); }));
    other.setFocus();
    // Focusing the other field first means e gains focus afresh, and focusValue is checked right
    // after that.
    e.setFocus();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return e.hasFocus(); }));
    EXPECT_DOUBLE_EQ(e.focusValue(), 12.5);
    e.selectAll();
    QTest::keyClicks(&e, "7");
    EXPECT_EQ(e.text(), "7");
    QTest::keyClick(&e, Qt::Key_Escape);
    // Escape brings back the value held when focus arrived, in its formatted text.
    EXPECT_EQ(e.text(), "12.5");
    e.selectAll();
    QTest::keyClicks(&e, "8");
    QTest::keyClick(&e, Qt::Key_Return);
    // Return reformats the typed 8 with the one decimal set above.
    EXPECT_EQ(e.text(), "8.0");
}

TEST_F(NumericEditTest, EnterAndEscapeDoNotCloseTheDialog) {
    QDialog dialog;
    auto* e = new CNumericEdit(&dialog);
    auto* ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    e->setFocus();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return e->hasFocus(); }));
    QTest::keyClick(e, Qt::Key_Return);
    QTest::keyClick(e, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // Return did not trigger the default button and Escape did not reject, so the dialog stays
    // open with its initial result.
    EXPECT_EQ(dialog.result(), 0);
    // Another field passes both on: the default button takes Enter.
    auto* plain = new QLineEdit(&dialog);
    plain->show();
    plain->setFocus();
    ASSERT_TRUE(kvui::testing::waitFor([&] { return plain->hasFocus(); }));
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(NumericEditTest, InvalidTextIsKeptAndPaintedLightRed) {
    CNumericEdit e;
    e.SetDecimals(2);
    e.resize(80, 24);
    e.setText("3.141");
    EXPECT_FALSE(e.valid());
    EXPECT_EQ(e.text(), "3.141");
    QImage picture;
    kvui::testing::grabPng(&e, "invalid", &picture);
    const QRect inside(8, 8, 10, 8);
    // The rectangle lies inside the frame, so an exact count of light red pixels there measures
    // the background, not the border.
    EXPECT_GT(kvui::testing::countColour(picture, QColor(255, 208, 208), 0, inside), 40);
    e.setText("3.14");
    EXPECT_TRUE(e.valid());
    kvui::testing::grabPng(&e, "valid", &picture);
    EXPECT_EQ(kvui::testing::countColour(picture, QColor(255, 208, 208), 0), 0);
    EXPECT_GT(kvui::testing::countColour(picture, QColor(255, 255, 255), 0, inside), 40);
}

TEST_F(NumericEditTest, RangeAndStepRecheckTheText) {
    CNumericEdit e;
    e.SetDecimals(1);
    e.setText("71.6");
    EXPECT_TRUE(e.valid());
    e.SetRange(60.0, 100.0);
    e.SetAuxValue(0.5);
    EXPECT_TRUE(e.valid());  // the step alone checks nothing
    e.SetGridCheck(true);
    // Switching the grid on rechecks the current text at once: 71.6 lies 23.2 steps above 60,
    // which is off the grid.
    EXPECT_FALSE(e.valid());
    e.setText("71.5");
    EXPECT_TRUE(e.valid());
    e.SetRange(80, 100);
    // Narrowing the range rechecks too: 71.5 is below the new low end of 80.
    EXPECT_FALSE(e.valid());
}

TEST_F(NumericEditTest, LockedFieldKeepsItsText) {
    CNumericEdit e;
    e.SetValue(5);
    e.SetLocked(true);
    e.SetValue(7);
    // While the field is locked, SetValue leaves its text unchanged.
    EXPECT_EQ(e.text(), "5");
    e.SetLocked(false);
    e.SetValue(7);
    EXPECT_EQ(e.text(), "7");
}

}  // namespace
