/*
 * Checks and formats numbers typed into a line edit. parseNumber splits the text into mantissa and
 * exponent and marks it ok when its shape is right and its size stays within the limit.
 * NumericRules adds the digit-count, range and step checks, the text length limit, the output
 * format and the key filter. CNumericEdit holds a NumericRules, checks the text again after every
 * change and colours its background by the result.
 */
#include "gui/kit/NumericEdit.h"

#include "core/CLocale.h"
#include "core/StringUtils.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// ASCII digits only.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits anywhere, a sign only first, a point (where allowed) only once; a
// part that is not empty needs a digit.
bool scanPart(const std::string& part, bool pointAllowed) {
    bool point = false, digit = false;
    for (size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (isDigit(c)) digit = true;
        else if ((c == '+' || c == '-') && i == 0) continue;
        else if (c == '.' && pointAllowed && !point) point = true;
        else return false;
    }
    // "+" alone has no digit and fails; an empty part passes, so a missing exponent is fine.
    return digit || part.empty();
}

// The exponent as an integer, held well past any exponent that matters so
// a long run of digits cannot overflow.
double exponentValue(const std::string& e) {
    size_t i = 0;
    bool negative = false;
    if (i < e.size() && (e[i] == '+' || e[i] == '-')) negative = e[i++] == '-';
    double v = 0;
    for (; i < e.size() && isDigit(e[i]); ++i)
        if (v < 1e9) v = v * 10 + (e[i] - '0');
    return negative ? -v : v;
}

}  // namespace

ParsedNumber parseNumber(const std::string& in) {
    ParsedNumber p;
    // Leading blanks are skipped, as the value is read: the fixed-width
    // format pads a short value with them ("%5.1lf" of 0.5 is "  0.5").
    size_t first = 0;
    while (first < in.size() && in[first] == ' ') ++first;
    p.text = toUpper(in.substr(first));
    const size_t e = p.text.find('E');
    // A second E leaves ok false.
    if (e != std::string::npos && p.text.find('E', e + 1) != std::string::npos) return p;
    p.mantissa = p.text.substr(0, e);
    if (e != std::string::npos) p.exponent = p.text.substr(e + 1);
    // "E5" fails here, having no mantissa.
    if (p.mantissa.empty()) return p;
    // "1E" fails here: an E needs digits after it.
    if (e != std::string::npos && e + 1 == p.text.size()) return p;
    if (!scanPart(p.mantissa, true) || !scanPart(p.exponent, false)) return p;
    const size_t point = p.mantissa.find('.');
    p.intPart = p.mantissa.substr(0, point);
    if (point != std::string::npos) p.fracPart = p.mantissa.substr(point + 1);
    // The natural logarithm of the mantissa's size plus the exponent; a
    // zero mantissa (minus infinity) passes.
    const double size = std::log(std::fabs(numberValue(p.mantissa))) + exponentValue(p.exponent);
    p.ok = !(size > 300.0);
    return p;
}

double numberValue(const std::string& text) { return kvcore::parseDouble(text.c_str(), nullptr); }

int NumericRules::textLimit() const {
    // With intDigits 7 and decimals 7 and no exponent, the limit is 8 + 0 + 7 + 1 = 16.
    return std::max(intDigits + 1, 2) + (allowExponent ? expDigits + 2 : 0) + decimals + 1;
}

bool NumericRules::isValid(const std::string& text) const {
    const ParsedNumber p = parseNumber(text);
    if (!p.ok) return false;
    // A count of 0 sets no limit on that part.
    if (intDigits != 0 && int(p.intPart.size()) > intDigits) return false;
    if (decimals != 0 && int(p.fracPart.size()) > decimals) return false;
    if (expDigits != 0 && int(p.exponent.size()) > expDigits) return false;
    const double v = numberValue(text);
    if (rangeOn) {
        // With 2 decimals the tolerance is 0.001, so 0.9995 passes a minimum of 1.
        const double t = decimals > 0 ? std::pow(10.0, -(decimals + 1)) : 0.1;
        // Written as a negation, so a NaN value fails.
        if (!(v + t >= minValue && v - t <= maxValue)) return false;
    }
    if (gridOn && auxValue > 0.0) {
        // Steps count from minValue when the range is on, else from 0: with step 0.5 and minimum
        // 1, 2.5 is 3 steps and passes, while 2.2 is 2.4 steps and fails.
        const double steps = (v - (rangeOn ? minValue : 0.0)) / auxValue;
        if (!(std::fabs(steps - std::round(steps)) <= 1e-4)) return false;
    }
    return true;
}

std::string NumericRules::format(double value) const {
    if (decimals <= 0) {
        // Cut toward zero, held inside the range of an int.
        const double cut = std::isnan(value) ? 0.0 : std::trunc(std::clamp(value, double(INT_MIN), double(INT_MAX)));
        return stringPrintf("%d", int(cut));
    }
    // intDigits is the width of the whole field, point and decimals included; a short value is
    // padded with blanks, which parseNumber skips.
    const std::string fmt = stringPrintf("%%%d.%dlf", intDigits, decimals);
    return stringPrintf(fmt.c_str(), value);
}

bool NumericRules::passes(int ch) const {
    if (ch >= '0' && ch <= '9') return true;
    if (ch == 'E' || ch == 'e') return allowExponent;
    // Minus can be typed only when the minimum is negative.
    if (ch == '-') return minValue < 0.0;
    if (ch == '.') return hasDecimals != 0;
    // The copy, backspace, paste and undo control codes pass; any other character is refused.
    return ch == kCharCopy || ch == kCharBackspace || ch == kCharPaste || ch == kCharUndo;
}

// ------------------------------------------------------------------ the widget

QColor CNumericEdit::validColour() { return QColor(255, 255, 255); }
QColor CNumericEdit::invalidColour() { return QColor(255, 208, 208); }

CNumericEdit::CNumericEdit(QWidget* parent) : QLineEdit(parent) {
    QPalette p = palette();
    p.setColor(QPalette::Base, validColour());
    setPalette(p);
    // Every change of the text, typed or set, is checked.
    connect(this, &QLineEdit::textChanged, this, [this] { textUpdated(); });
}

// Called after each change of digits or decimals, since both count toward the limit.
void CNumericEdit::applyLimit() { setMaxLength(rules_.textLimit()); }

void CNumericEdit::SetDigits(int n) {
    rules_.intDigits = n;
    applyLimit();
}

void CNumericEdit::SetDecimals(int n) {
    rules_.decimals = n;
    rules_.hasDecimals = n > 0 ? 1 : 0;
    applyLimit();
}

void CNumericEdit::SetRange(double minimum, double maximum) {
    rules_.minValue = minimum;
    rules_.maxValue = maximum;
    rules_.rangeOn = true;
    textUpdated();
}

void CNumericEdit::SetAuxValue(double value) {
    rules_.auxValue = value;
    textUpdated();
}

void CNumericEdit::SetGridCheck(bool on) {
    rules_.gridOn = on;
    textUpdated();
}

bool CNumericEdit::SetValue(double value) {
    // A locked edit writes nothing yet still reports true.
    if (locked_) return true;
    setText(QString::fromStdString(rules_.format(value)));
    // The caret goes to the end without a selection.
    end(false);
    return true;
}

double CNumericEdit::GetValue() const { return numberValue(text().toStdString()); }

void CNumericEdit::textUpdated() {
    valid_ = IsValid(text().toStdString());
    QPalette p = palette();
    p.setColor(QPalette::Base, valid_ ? validColour() : invalidColour());
    setPalette(p);
    update();
}

int CNumericEdit::charCode(const QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return kCharEnter;
    case Qt::Key_Escape: return kCharEscape;
    case Qt::Key_Backspace: return kCharBackspace;
    case Qt::Key_Tab: return kCharTab;
    default: break;
    }
    // Ctrl with a letter gives codes 1 to 26, so Ctrl+V gives 22.
    if (ctrl && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) return e->key() - Qt::Key_A + 1;
    const QString t = e->text();
    // -1 for keys without a printable character, which keyPressEvent passes on to QLineEdit.
    if (t.isEmpty() || !t.at(0).isPrint()) return -1;
    return t.at(0).unicode();
}

bool CNumericEdit::filterChar(int ch, QKeyEvent* e) {
    if (ch == kCharEnter) {
        // Enter reformats only a valid text; the event is accepted either way.
        if (valid_) SetValue(GetValue());
        e->accept();
        return true;
    }
    if (ch == kCharEscape) {
        // Escape restores focusValue_, the value taken at the last focus-in with a valid text.
        SetValue(focusValue_);
        e->accept();
        return true;
    }
    if (rules_.passes(ch)) {
        QLineEdit::keyPressEvent(e);
        return true;
    }
    // A refused character is accepted, so it goes no further.
    e->accept();
    return false;
}

void CNumericEdit::keyPressEvent(QKeyEvent* e) {
    const int ch = charCode(e);
    // Keys without a character (arrows, Home, Delete) and Tab are not the
    // filter's.
    if (ch < 0 || ch == kCharTab) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    filterChar(ch, e);
}

void CNumericEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // An invalid text at focus-in leaves the earlier focusValue_ in place.
    if (valid_) focusValue_ = GetValue();
    if (selectOnFocus_) selectAll();
}

