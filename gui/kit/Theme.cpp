/*
 * Holds the process-wide theme switch and the lazily built theme font and background brush. Each
 * resource sits in a function-local static pointer, made on first request and dropped by
 * ResetThemeResources. DrawThemedButton fills a button with two mirrored gradients and outlines
 * it. It then hands the caption to DrawThemedText, which filters the text and picks a centred
 * horizontal, rotated or word-wrapped layout.
 */
#include "gui/kit/Theme.h"

#include "platform/Settings.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace {

std::unique_ptr<QFont>& themeFont() {
    static std::unique_ptr<QFont> font;
    return font;
}

std::unique_ptr<QBrush>& themeBrush() {
    static std::unique_ptr<QBrush> brush;
    return brush;
}

QColor blend(const QColor& a, const QColor& b, int step, int steps) {
    if (steps <= 0) return a;
    // Per-channel linear interpolation with integer division. From 0 to 100 over 4 steps, step 1
    // gives 25 and step 3 gives 75, so the last row of a gradient stops short of b.
    auto part = [&](int x, int y) { return x + (y - x) * step / steps; };
    return QColor(part(a.red(), b.red()), part(a.green(), b.green()), part(a.blue(), b.blue()));
}

// A vertical gradient over the rows [top, bottom): `from` on the first row,
// running toward `to`.
void gradientRows(QPainter& p, int left, int right, int top, int bottom, const QColor& from, const QColor& to) {
    for (int y = top; y < bottom; ++y) p.fillRect(QRect(left, y, right - left, 1), blend(from, to, y - top, bottom - top));
}

QString printable(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Unprintable characters and every "&" are dropped, so "&Save" is drawn as "Save".
    for (QChar c : text)
        if (c.isPrint() && c != QLatin1Char('&')) out += c;
    return out;
}

// The multi-line caption cut to what fits in `rect` with "..." at its end.
QString fitWrapped(const QFontMetrics& fm, const QRect& rect, const QString& text) {
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    auto fits = [&](const QString& t) { return fm.boundingRect(rect, flags, t).height() <= rect.height(); };
    if (fits(text)) return text;
    // Shortens one character at a time from the end, measuring each candidate with word wrap, so
    // the longest prefix that fits wins. If not even one character plus the ellipsis fits, the
    // bare ellipsis is returned.
    for (qsizetype n = text.size() - 1; n > 0; --n) {
        const QString cut = text.left(n) + QStringLiteral("...");
        if (fits(cut)) return cut;
    }
    return QStringLiteral("...");
}

}  // namespace

int& ThemeFlag() {
    static int flag = 0;
    return flag;
}

const QFont* GetThemeFont(const QWidget* dialog) {
    std::unique_ptr<QFont>& font = themeFont();
    if (!font) {
        QFont f = dialog ? dialog->font() : QFont();
        // A normal weight of 400 becomes 600. The cap at 1000 keeps the value a valid weight.
        f.setWeight(QFont::Weight(std::min(1000, int(f.weight()) + 200)));
        f.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
        font = std::make_unique<QFont>(f);
    }
    return font.get();
}

QImage ThemeTile() {
    // A soft blue-grey weave, 32 x 32.
    QImage tile(32, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Threads run along both diagonals every 8 pixels. Adding 32 keeps x - y + 32
            // positive, since x - y is at least -31.
            const bool thread = ((x + y) % 8 == 0) || ((x - y + 32) % 8 == 0);
            tile.setPixel(x, y, thread ? qRgb(226, 232, 240) : qRgb(212, 220, 230));
        }
    return tile;
}

QImage LoadThemeBackground(const std::string& folder) {
    for (const char* ext : {".jpg", ".gif", ".bmp", ".png"}) {
        const QString path = QString::fromStdString(folder + "/bkgd" + ext);
        if (!QFileInfo(path).isFile()) continue;
        QImage picture(path);
        // Only the first existing file counts. If it fails to decode, the loop stops and the tile
        // is used instead of the next extension.
        if (picture.isNull()) break;  // the first one found is the one used
        return picture;
    }
    return ThemeTile();
}

const QBrush& GetThemeBackgroundBrush() {
    std::unique_ptr<QBrush>& brush = themeBrush();
    // Built once from the application folder, so a new background file is seen only after
    // ResetThemeResources.
    if (!brush) brush = std::make_unique<QBrush>(LoadThemeBackground(kvplat::appDir()));
    return *brush;
}

void ResetThemeResources() {
    themeFont().reset();
    themeBrush().reset();
}

void DrawThemedText(QWidget* window, QPainter& p, const QRect& given, const QString* givenText, bool disabled,
                    bool multiline) {
    QString text = givenText ? *givenText : QString();
    // With no text given, the caption is the button's text, or else the window title. It is capped
    // at 1024 characters before filtering.
    if (!givenText && window) {
        if (auto* b = qobject_cast<QAbstractButton*>(window)) text = b->text();
        else text = window->windowTitle();
    }
    text = printable(text.left(1024));
    if (text.isEmpty()) return;
    QRect rect = given.isEmpty() && window ? window->rect() : given;
    if (rect.isEmpty()) return;

    p.save();
    QFont font = window ? window->font() : p.font();
    const bool rotated = !multiline && rect.height() > rect.width();
    p.setFont(font);
    p.setPen(disabled ? QColor(127, 127, 127) : QColor(0, 0, 0));
    p.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(text), h = fm.height();
    if (rotated) {
        const int x = rect.left() + rect.width() / 2 - h / 2;
        // After the -90 degree rotation the text runs upward from the origin, so the origin is the
        // bottom of the centred column. For a 100-high rectangle at top 0 and text 40 wide, y = 50
        // - 20 + 40 = 70, and the text spans rows 30 to 70.
        const int y = rect.top() + rect.height() / 2 - w / 2 + w;
        p.translate(x, y);
        p.rotate(-90);
        p.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop, text);
    } else if (multiline) {
        // The caption gets a box two lines high, centred vertically. Text needing more lines is
        // cut by fitWrapped.
        const QRect two(rect.left(), rect.top() + (rect.height() - 2 * h) / 2, rect.width(), 2 * h);
        p.drawText(two, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, fitWrapped(fm, two, text));
    } else {
        const int x = rect.left() + rect.width() / 2 - w / 2;
        const int y = rect.top() + rect.height() / 2 - h / 2;
        p.drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignTop, text);
    }
    p.restore();
}

ThemedButtonState ThemedButtonStateOf(const QAbstractButton* button) {
    ThemedButtonState s;
    s.rect = button->rect();
    s.focused = button->hasFocus();
    s.pressed = button->isDown();
    s.disabled = !button->isEnabled();
    s.multiline = button->property("MULTILINE").toBool();
    return s;
}

void DrawThemedButton(QAbstractButton* button, QPainter& p, const ThemedButtonState& s) {
    const QRect item = s.rect;
    const int left = item.left() + 1, right = item.left() + item.width() - 1;
    const int top = item.top() + 1, bottom = item.top() + item.height() - 1;
    // For a 24-high rectangle at top 0, split is 12 and bottom is 23. Rows 1..11 shade from a to
    // b, and rows 12..22 shade back from b to a.
    const int split = (item.top() + item.height()) / 2;
    const QColor a = s.focused ? QColor(179, 202, 227) : QColor(223, 223, 223);
    const QColor b = s.focused ? QColor(128, 167, 210) : QColor(159, 159, 159);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    gradientRows(p, left, right, top, split, a, b);
    gradientRows(p, left, right, split, bottom, b, a);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(item.left(), item.top(), item.width() - 1, item.height() - 1), 2.5, 2.5);
    p.restore();

    const QString text = button ? button->text().left(1024) : QString();
    if (text.isEmpty()) return;
    // The caption area is inset 3 pixels and shifted one pixel down-right when pressed. The focus
    // rectangle is drawn around that same area.
    QRect r = item.adjusted(3, 3, -3, -3);
    if (s.pressed) r.translate(1, 1);
    DrawThemedText(button, p, r, &text, s.disabled, s.multiline);
    if (s.focused) {
        p.save();
        p.setPen(QPen(Qt::black, 0, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.restore();
    }
}

void DrawThemedButton(QAbstractButton* button, QPainter& p) {
    DrawThemedButton(button, p, ThemedButtonStateOf(button));
}
