// CNumericEdit: the edit field through which the panes take numbers. It
// filters the characters typed, writes values with a fixed count of
// decimals, checks its text on every change against digit counts and an
// optional range, and shows a light red background while the text is not
// valid. An invalid text is never refused: it stays visible and callers read
// valid() or IsValid().
//
// The rules (parsing, checking, formatting, the character filter) are in
// NumericRules, apart from the widget, so they are usable without a window.
#pragma once

#include <QLineEdit>

#include <cfloat>
#include <string>

// The pieces of a number text: sign and integer digits, decimals and
// exponent. `ok` is false when the text is not a number.
struct ParsedNumber {
    bool ok = false;
    std::string text;      // the text, upper-cased
    std::string mantissa;  // before the "E" (the whole text without one)
    std::string intPart;   // the mantissa before the point, sign included
    std::string fracPart;  // the mantissa after the point
    std::string exponent;  // after the "E"
};

// Splits and checks a number text (leading blanks skipped): at most one "E", a mantissa that is not
// empty, no "E" at the end; digits anywhere, "+" and "-" only first, "." only
// once and only in the mantissa; ln |mantissa| + exponent at most 300.
ParsedNumber parseNumber(const std::string& text);

// atof in the "C" locale: the number that starts the text, 0.0 when none.
double numberValue(const std::string& text);

// The characters of the filter that are not digits or letters.
constexpr int kCharCopy = 3, kCharBackspace = 8, kCharTab = 9, kCharEnter = 13, kCharPaste = 22,
              kCharUndo = 26, kCharEscape = 27;

struct NumericRules {
    int intDigits = 0;   // integer digits (the sign counts); 0: any
    int decimals = 0;    // decimals; 0: whole numbers
    int expDigits = 0;   // exponent digits; 0: any
    int hasDecimals = 0;
    bool allowExponent = false;
    bool rangeOn = false;
    double maxValue = DBL_MAX;
    double minValue = DBL_MAX;
    double auxValue = 0.0;  // the step of the grid check
    // With the grid check a value is valid only on the grid minimum + k x
    // step (within 1e-4 of a step); off by default.
    bool gridOn = false;

    // The text limit the digit counts give.
    int textLimit() const;
    bool isValid(const std::string& text) const;
    // "%d" of the value cut toward zero without decimals, else
    // "%<intDigits>.<decimals>lf".
    std::string format(double value) const;
    // Whether the filter lets a typed character through (Enter and Escape
    // are handled apart and answer false here).
    bool passes(int ch) const;
};

class CNumericEdit : public QLineEdit {
public:
    explicit CNumericEdit(QWidget* parent = nullptr);

    void SetDigits(int n);
    void SetDecimals(int n);
    void SetRange(int minimum, int maximum) { SetRange(double(minimum), double(maximum)); }
    void SetRange(float minimum, float maximum) { SetRange(double(minimum), double(maximum)); }
    void SetRange(double minimum, double maximum);
    void SetAuxValue(double value);
    void AllowExponent(bool on) { rules_.allowExponent = on; }
    void SetSelectOnFocus(bool on) { selectOnFocus_ = on; }
    // While locked SetValue does nothing.
    void SetLocked(bool on) { locked_ = on; }
    bool locked() const { return locked_; }
    // The grid check (see NumericRules::gridOn); the text is checked again.
    void SetGridCheck(bool on);

    // Writes the value formatted, the caret after the last character; true.
    bool SetValue(double value);
    double GetValue() const;
    virtual bool IsValid(const std::string& text) const { return rules_.isValid(text); }

    bool valid() const { return valid_; }
    double focusValue() const { return focusValue_; }
    const NumericRules& rules() const { return rules_; }

    static QColor validColour();
    static QColor invalidColour();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // The character code of a key press as the filter sees it (Ctrl+C 3,
    // Backspace 8 ...), -1 for keys that give no character.
    static int charCode(const QKeyEvent* event);
    // The character after the filter: true when it was taken (passed on or
    // acted on), false when dropped.
    bool filterChar(int ch, QKeyEvent* event);
    // Checks the text and colours the background.
    void textUpdated();

private:
    void applyLimit();

    NumericRules rules_;
    bool selectOnFocus_ = false;
    bool locked_ = false;
    double focusValue_ = 0.0;
    bool valid_ = true;
};

