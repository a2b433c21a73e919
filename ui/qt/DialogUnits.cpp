#include "ui/qt/DialogUnits.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>

#include <cstdint>

namespace kvui {

namespace {

const char* const kDialogFontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
                                        "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"};

// Loads the family's files into the application's font database when the
// database does not list the family (once per application).
void ensureDialogFamily() {
    static const QCoreApplication* checked = nullptr;
    if (checked == QCoreApplication::instance()) return;
    checked = QCoreApplication::instance();
    if (QFontDatabase::families().contains(QString::fromLatin1(kDialogFontFamily))) return;
    for (const char* file : kDialogFontFiles) QFontDatabase::addApplicationFont(QString::fromLatin1(file));
}

}  // namespace

int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;  // as MulDiv answers a division by zero
    const int64_t p = int64_t(a) * b;
    const int64_t half = (c < 0 ? -int64_t(c) : int64_t(c)) / 2;
    return int((p >= 0 ? p + half : p - half) / c);
}

QFont dialogFont() {
    ensureDialogFamily();
    QFont f(QString::fromLatin1(kDialogFontFamily));
    f.setPixelSize(kDialogFontPixels);
    f.setHintingPreference(QFont::PreferVerticalHinting);
    return f;
}

QSize dialogBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((letters / 26 + 1) / 2, fm.height());
}

}  // namespace kvui
