#include "tools/slopewise/NumberEdit.h"

#include "core/CLocale.h"

#include <QKeyEvent>
#include <QPalette>

#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kvsw {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The integer value of an exponent text: its sign and leading digits, 0 when
// there are none; held far beyond any exponent that matters, so that twenty
// digits do not overflow.
double exponentValue(const std::string& e) {
    std::size_t i = 0;
    bool negative = false;
    if (i < e.size() && (e[i] == '+' || e[i] == '-')) negative = e[i++] == '-';
    double v = 0;
    for (; i < e.size() && isDigit(e[i]); ++i)
        if (v < 1e12) v = v * 10 + (e[i] - '0');
    return negative ? -v : v;
}

// Whether `part` is digits with, where `allowPoint`, at most one point, and
// a sign only as its first character; it must hold a digit.
bool partIsNumber(const std::string& part, bool allowPoint) {
    bool point = false, digit = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (isDigit(c)) {
            digit = true;
        } else if (c == '.' && allowPoint && !point) {
            point = true;
        } else if ((c == '+' || c == '-') && i == 0) {
        } else {
            return false;
        }
    }
    return digit;
}

}  // namespace

void NumberTextParts::Parse(const std::string& in) {
    valid = false;
    text = in;
    mantissa.clear();
    integerPart.clear();
    fractionPart.clear();
    exponent.clear();
    std::string upper = in;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    const std::size_t e = upper.find('E');
    if (e != std::string::npos && upper.find('E', e + 1) != std::string::npos) return;
    mantissa = upper.substr(0, e);
    if (e != std::string::npos) exponent = upper.substr(e + 1);
    const std::size_t point = mantissa.find('.');
    integerPart = mantissa.substr(0, point);
    if (point != std::string::npos) fractionPart = mantissa.substr(point + 1);
    if (mantissa.empty() || (e != std::string::npos && e + 1 == upper.size())) return;
    if (!partIsNumber(mantissa, true)) return;
    if (!exponent.empty() && !partIsNumber(exponent, false)) return;
    // ln(|0|) is minus infinity, which passes.
    valid = !(exponentValue(exponent) + std::log(std::fabs(numberFromText(mantissa))) > 300);
}

double numberFromText(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && kvcore::isCSpace(s[i])) ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool digits = false;
    while (i < s.size() && isDigit(s[i])) ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, digits = true;
    }
    if (!digits) return 0;
    std::size_t end = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            end = j;
        }
    }
    const std::string number = s.substr(start, end - start);
    return kvcore::parseDouble(number.c_str(), nullptr);
}

CNumberEdit::CNumberEdit(QWidget* parent) : QLineEdit(parent) {
    QPalette p = palette();
    p.setColor(QPalette::Base, validColour());
    setPalette(p);
    // The text-update notification: every change of the text, typed or set.
    connect(this, &QLineEdit::textChanged, this, [this] { OnUpdate(); });
}

const QColor& CNumberEdit::validColour() {
    static const QColor c(255, 255, 255);
    return c;
}

const QColor& CNumberEdit::invalidColour() {
    static const QColor c(255, 208, 208);
    return c;
}

bool CNumberEdit::IsValidText(const std::string& t) const {
    NumberTextParts parts;
    parts.Parse(t);
    if (!parts.valid) return false;
    const double value = numberFromText(t);
    if (minValue != DBL_MAX && maxValue != DBL_MAX && !(value >= minValue && value <= maxValue)) return false;
    if (maxIntDigits != 0 && int(parts.integerPart.size()) > maxIntDigits) return false;
    if (maxFracDigits != 0 && int(parts.fractionPart.size()) > maxFracDigits) return false;
    if (maxExpDigits != 0 && int(parts.exponent.size()) > maxExpDigits) return false;
    return true;
}

bool CNumberEdit::SetValue(double x, bool redraw) {
    std::string s;
    if (decimalMode == 1) {
        char format[64];
        std::snprintf(format, sizeof format, "%%%d.%dlf", maxIntDigits, maxFracDigits);
        kvcore::CLocaleScope c;
        const int n = std::snprintf(nullptr, 0, format, x);
        if (n < 0) return false;
        std::vector<char> buf(std::size_t(n) + 1);
        std::snprintf(buf.data(), buf.size(), format, x);
        s = buf.data();
    } else {
        // Truncated toward zero; held to the 32-bit range, where a wider
        // value would not convert.
        if (std::isnan(x)) return false;
        const double t = std::trunc(x);
        const int32_t v = t >= double(INT32_MAX) ? INT32_MAX : t <= double(INT32_MIN) ? INT32_MIN : int32_t(t);
        s = kvcore::formatInt(v);
    }
    if (!IsValidText(s)) return false;
    setText(QString::fromStdString(s));
    if (redraw) repaint();
    return true;
}

double CNumberEdit::GetValue() const { return numberFromText(text().toStdString()); }

bool CNumberEdit::AcceptsChar(char c) const {
    if (isDigit(c) || c == '\b') return true;
    if ((c == 'E' || c == 'e') && allowExponent) return true;
    if (c == '-' && minValue < 0) return true;
    if (c == '.' && decimalMode != 0) return true;
    return false;
}

void CNumberEdit::OnUpdate() {
    valid_ = IsValidText(text().toStdString());
    QPalette p = palette();
    p.setColor(QPalette::Base, valid_ ? validColour() : invalidColour());
    setPalette(p);
}

bool CNumberEdit::event(QEvent* e) {
    // The field keeps Tab for itself, so the dialog does not move the focus.
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void CNumberEdit::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The parent's focus-loss handling applies the value.
        if (QWidget* p = parentWidget()) p->setFocus(Qt::OtherFocusReason);
        e->accept();
        return;
    case Qt::Key_Escape:
        e->accept();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Insert:
        QLineEdit::keyPressEvent(e);
        return;
    default:
        break;
    }
    const QString t = e->text();
    if (t.isEmpty()) {
        // A key without a character (Shift, a function key): the edit's own.
        QLineEdit::keyPressEvent(e);
        return;
    }
    // The character filter: everything else, control characters included,
    // is dropped.
    if (t.size() == 1 && t[0].unicode() < 0x80 && t[0].unicode() >= 0x20 && AcceptsChar(char(t[0].unicode()))) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    e->accept();
}

void CNumberEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (selectAllOnFocus) selectAll();  // the caret ends at the end, in view
}

void CNumberEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // A context menu of the field is not a loss of the focus.
    if (e->reason() != Qt::PopupFocusReason && onKillFocus) onKillFocus();
}

}  // namespace kvsw
