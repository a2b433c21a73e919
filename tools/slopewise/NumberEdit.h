// CNumberEdit: a one-line edit for numbers. It drops the characters a
// number cannot hold, checks its text against the number syntax, optional
// limits and optional digit counts, and shows a white background while the
// text is valid and a pale red one while it is not.
//
// Keys: Tab and Escape do nothing in the field; Enter hands the focus to the
// parent window, so the parent's focus-loss handling takes the value.
#pragma once

#include <QLineEdit>

#include <cfloat>
#include <functional>
#include <string>

namespace kvsw {

// The pieces of one number text (upper-cased for the check).
struct NumberTextParts {
    bool valid = false;
    std::string text;          // the whole text
    std::string mantissa;      // before the E (the whole text when there is none)
    std::string integerPart;   // the mantissa before the point, sign included
    std::string fractionPart;  // the mantissa after the point
    std::string exponent;      // after the E

    // Splits and checks `text` (see the rules in NumberEdit.cpp).
    void Parse(const std::string& text);
};

// The usual text-to-number conversion: leading white space skipped, the
// longest prefix that reads as a decimal number (optional sign, point and
// exponent) converted in the "C" locale; 0 for an empty or non-numeric text.
// A number beyond the double range gives plus or minus infinity.
double numberFromText(const std::string& text);

class CNumberEdit : public QLineEdit {
public:
    explicit CNumberEdit(QWidget* parent = nullptr);

    // Settings; 0 digit counts mean no check, the largest finite double
    // as a limit means no limit.
    int maxIntDigits = 0;
    int maxFracDigits = 0;
    int maxExpDigits = 0;
    int decimalMode = 0;  // 1: decimal numbers with a fixed count of decimals
    bool allowExponent = false;
    bool selectAllOnFocus = false;
    double maxValue = DBL_MAX;
    double minValue = DBL_MAX;

    // Formats x ("%d" of x truncated toward zero, or "%<int>.<frac>lf" in
    // decimal mode) and shows it; false, the field unchanged, when the text
    // would not be valid.
    bool SetValue(double x, bool redraw);
    double GetValue() const;
    bool IsValidText(const std::string& text) const;
    // Whether the character filter passes a typed character (backspace is
    // passed as '\b').
    bool AcceptsChar(char c) const;
    // The result of the last check of the text.
    bool valid() const { return valid_; }

    // The field lost the focus (after the default handling).
    std::function<void()> onKillFocus;

    static const QColor& validColour();
    static const QColor& invalidColour();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void OnUpdate();

    bool valid_ = true;
};

}  // namespace kvsw
