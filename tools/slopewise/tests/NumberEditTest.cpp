// The numeric entry field: its syntax, its key filter and keys, its colours.
#include "tools/slopewise/NumberEdit.h"
#include "ui/testing/Offscreen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace kvsw {
namespace {

using kvui::testing::OffscreenTest;

// The whole text must match: a leading blank, a second point or a second E makes it invalid, and
// an exponent needs digits after any sign. Overlong digit strings stay valid.
TEST(NumberText, ValidityTable) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", false},     {"+", false},    {".", false},     {"5E", false},  {"1E2E3", false},
        {"1.2.3", false}, {"5.", true},   {".5", true},     {"-7", true},   {"1E300", true},
        {"10E300", false}, {"1e300", true}, {"+5", true},   {"5-", false},  {"5E+", false},
        {"5E+2", true},  {"5E2-", false}, {"E5", false},    {"0E999", true}, {"1E-999", true},
        {"12a", false},  {" 5", false},   {"99999999999999999999", true},
    };
    for (const Case& c : cases) {
        NumberTextParts p;
        p.Parse(c.text);
        EXPECT_EQ(p.valid, c.valid) << '"' << c.text << '"';
    }
}

TEST(NumberText, PartsOfAText) {
    NumberTextParts p;
    p.Parse("-12.50e+3");
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.text, "-12.50e+3");
    EXPECT_EQ(p.mantissa, "-12.50");
    EXPECT_EQ(p.integerPart, "-12");
    EXPECT_EQ(p.fractionPart, "50");
    EXPECT_EQ(p.exponent, "+3");
}

// Leading blanks are skipped, and parsing stops at the first character that cannot continue a
// decimal number; no number gives 0. Hex and "inf" are not read, and overflow gives infinity.
TEST(NumberText, ConversionTakesTheLongestDecimalPrefix) {
    EXPECT_EQ(numberFromText(""), 0);
    EXPECT_EQ(numberFromText("abc"), 0);
    EXPECT_EQ(numberFromText("  42xyz"), 42);
    EXPECT_EQ(numberFromText("-7.5"), -7.5);
    EXPECT_EQ(numberFromText("+.5"), 0.5);
    EXPECT_EQ(numberFromText("5."), 5);
    EXPECT_EQ(numberFromText("3E2"), 300);
    EXPECT_EQ(numberFromText("3E"), 3);
    EXPECT_EQ(numberFromText("0x10"), 0);  // decimal only
    EXPECT_EQ(numberFromText("inf"), 0);
    EXPECT_EQ(numberFromText("1E300"), 1e300);
    EXPECT_TRUE(std::isinf(numberFromText("1E999")));
}

class NumberEditTest : public OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        window = std::make_unique<QWidget>();
        window->setFocusPolicy(Qt::StrongFocus);
        window->resize(200, 60);
        edit = new CNumberEdit(window.get());
        edit->setGeometry(10, 10, 100, 22);
        other = new CNumberEdit(window.get());
        other->setGeometry(10, 34, 100, 22);
    }
    void TearDown() override {
        window.reset();
        OffscreenTest::TearDown();
    }
    // A key as the keyboard gives it to the focused field.
    void key(QWidget* w, int k, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods, text);
        QApplication::sendEvent(w, &release);
    }
    void type(QWidget* w, const std::string& chars) {
        for (char c : chars) {
            // Letters map to Qt::Key_A to Key_Z in either case. Other printable ASCII characters
            // already equal their Qt key codes.
            const int k = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : c >= 'A' && c <= 'Z' ? Qt::Key_A + (c - 'A') : c;
            key(w, k, QString(QChar(c)));
        }
    }
    // Focus only goes to a widget of the active window, so the test waits for activation first; it
    // returns false after 10 s.
    bool showAndFocus() {
        window->show();
        window->activateWindow();
        if (!kvui::testing::waitFor([&] { return window->isActiveWindow(); }, 10000)) return false;
        edit->setFocus();
        return kvui::testing::waitFor([&] { return edit->hasFocus(); }, 10000);
    }
    QColor base(CNumberEdit* e) const { return e->palette().color(QPalette::Base); }

    std::unique_ptr<QWidget> window;
    CNumberEdit* edit = nullptr;
    CNumberEdit* other = nullptr;
};

// With the default settings only digits pass: letters, the point, E and minus are dropped. Ctrl+V
// carries a control character and is dropped too.
TEST_F(NumberEditTest, KeyFilterPassesOnlyWhatTheSettingsAllow) {
    type(edit, "1a2.3E-4");
    EXPECT_EQ(edit->text().toStdString(), "1234");  // letters, a point, E and minus dropped
    key(edit, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(edit->text().toStdString(), "123");
    key(edit, Qt::Key_Left);
    type(edit, "9");
    EXPECT_EQ(edit->text().toStdString(), "1293");  // the caret moved left
    key(edit, Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);  // a control character
    EXPECT_EQ(edit->text().toStdString(), "1293");

    edit->clear();
    // Decimal mode with an exponent lets "-1.5e2" through and drops only the x. The limits judge
    // validity but do not filter keys.
    edit->decimalMode = 1;
    edit->allowExponent = true;
    edit->minValue = -10;
    edit->maxValue = 10;
    type(edit, "-1.5e2x");
    EXPECT_EQ(edit->text().toStdString(), "-1.5e2");
    EXPECT_FALSE(edit->valid());  // -150 is outside -10 to 10
}

// An invalid text turns the Base colour pink. The grab checks that the pink really reaches the
// painted field.
TEST_F(NumberEditTest, BackgroundFollowsTheValidityOfTheText) {
    EXPECT_EQ(CNumberEdit::invalidColour(), QColor(255, 208, 208));
    edit->setText(QStringLiteral("54"));
    EXPECT_TRUE(edit->valid());
    EXPECT_EQ(base(edit), QColor(255, 255, 255));
    edit->setText(QString());
    EXPECT_FALSE(edit->valid());
    EXPECT_EQ(base(edit), QColor(255, 208, 208));
    window->show();
    QImage img;
    kvui::testing::grabPng(window.get(), "invalid", &img);
    EXPECT_GT(kvui::testing::countColour(img, QColor(255, 208, 208), 0, edit->geometry()), 500);
    edit->setText(QStringLiteral("1.2.3"));
    EXPECT_FALSE(edit->valid());
    edit->setText(QStringLiteral("7"));
    EXPECT_EQ(base(edit), QColor(255, 255, 255));
}

// Whole-number mode truncates toward zero: 54.9 gives 54 and -3.7 gives -3. 1e30 is held to
// INT_MAX.
TEST_F(NumberEditTest, SetValueTruncatesInWholeNumbersAndFormatsDecimals) {
    EXPECT_TRUE(edit->SetValue(54.9, true));
    EXPECT_EQ(edit->text().toStdString(), "54");
    EXPECT_TRUE(edit->SetValue(-3.7, false));
    EXPECT_EQ(edit->text().toStdString(), "-3");
    EXPECT_EQ(edit->GetValue(), -3);
    EXPECT_TRUE(edit->SetValue(1e30, false));  // held to the 32-bit range
    EXPECT_EQ(edit->text().toStdString(), "2147483647");

    edit->decimalMode = 1;
    edit->maxIntDigits = 3;
    edit->maxFracDigits = 1;
    // 54.96 formats as 55.0, and 1234.5 would need four integer digits, so it is refused and the
    // text is unchanged. With maxIntDigits 5 the formatted text gets leading blanks.
    EXPECT_TRUE(edit->SetValue(54.96, false));  // "%3.1lf"
    EXPECT_EQ(edit->text().toStdString(), "55.0");
    EXPECT_FALSE(edit->SetValue(1234.5, false));  // four integer digits: refused
    EXPECT_EQ(edit->text().toStdString(), "55.0");
    edit->maxIntDigits = 5;
    EXPECT_FALSE(edit->SetValue(5, false));  // "  5.0": a blank is no number
    EXPECT_EQ(edit->text().toStdString(), "55.0");

    CNumberEdit limited;
    limited.minValue = 0;
    limited.maxValue = 100;
    EXPECT_FALSE(limited.SetValue(101, false));
    EXPECT_TRUE(limited.SetValue(100, false));
}

// Tab and Escape neither move the focus nor fire onKillFocus. Enter moves the focus to the parent
// window, which fires onKillFocus exactly once.
TEST_F(NumberEditTest, EnterHandsTheFocusToTheParentTabAndEscapeDoNothing) {
    ASSERT_TRUE(showAndFocus());
    int lost = 0;
    edit->onKillFocus = [&] { ++lost; };
    type(edit, "42");
    key(edit, Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_TRUE(edit->hasFocus());
    key(edit, Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(edit->text().toStdString(), "42");
    key(edit, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(kvui::testing::waitFor([&] { return window->hasFocus(); }, 10000));
    EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace kvsw
