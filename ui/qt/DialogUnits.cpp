#include "ui/qt/DialogUnits.h"

#include <QApplication>
#include <QFontMetrics>

#include <cstdint>

namespace kvui {

int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;  // as MulDiv answers a division by zero
    const int64_t p = int64_t(a) * b;
    const int64_t half = (c < 0 ? -int64_t(c) : int64_t(c)) / 2;
    return int((p >= 0 ? p + half : p - half) / c);
}

QFont dialogFont() {
    QFont f = QApplication::font();
    f.setPointSize(8);
    return f;
}

QSize dialogBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((letters / 26 + 1) / 2, fm.height());
}

}  // namespace kvui
