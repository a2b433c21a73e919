/*
 * Turns a control's off-screen drawing into a picture and hands it on, either as a bitmap file or
 * on the clipboard as PNG. CaptureControlBitmap makes the picture; BitmapToDIB packs it into a
 * header and rows; bitmapFile puts the file header in front, its pixel offset read back from that
 * block; WriteDIBFile saves the whole file. SaveBitmap and CopyWindowBitmap size the picture with
 * pictureRect, which falls back to controlSize.
 */
#include "gui/kit/WindowPictures.h"

#include "controls/framework/Control.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <QBuffer>
#include <QPainter>
#include <QWidget>

#include <cstdint>

namespace {

// Little-endian: the low byte first.
void put16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}

// Little-endian, so put32(out, 40) appends 28 00 00 00 in hex.
void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// Reads four little-endian bytes starting at `at`; get32(dib, 0) gives back the header size
// written first.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kFileHeaderSize = 14;

}  // namespace

std::string BitmapToDIB(const QImage& picture) {
    if (picture.isNull()) return std::string();
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const uint32_t width = uint32_t(rgb.width()), height = uint32_t(rgb.height());
    const uint16_t bits = 24;
    // Each row is rounded up to whole 4-byte words: a width of 5 gives (120 + 31) / 32 = 4 words,
    // so 16 bytes, of which 15 hold pixels and 1 is padding.
    const uint32_t stride = ((width * bits + 31) / 32) * 4;
    const uint32_t imageSize = stride * height;
    std::string dib;
    dib.reserve(kInfoHeaderSize + imageSize);
    put32(dib, kInfoHeaderSize);
    put32(dib, width);
    put32(dib, height);
    put16(dib, 1);
    put16(dib, bits);
    put32(dib, 0);  // uncompressed
    put32(dib, imageSize);
    // These are the pixels per metre in x and y, the colours used and the important colours, all
    // left 0.
    for (int i = 0; i < 4; ++i) put32(dib, 0);
    // Rows are written from the last scan line up, so the picture is stored bottom-up.
    for (int y = int(height) - 1; y >= 0; --y) {
        const uchar* line = rgb.constScanLine(y);
        std::string row(stride, '\0');
        for (uint32_t x = 0; x < width; ++x) {
            // Format_RGB888 keeps red, green and blue in that order; the bytes are swapped to
            // blue, green, red.
            row[3 * x] = char(line[3 * x + 2]);
            row[3 * x + 1] = char(line[3 * x + 1]);
            row[3 * x + 2] = char(line[3 * x]);
        }
        dib += row;
    }
    return dib;
}

int dibColourEntries(const std::string& dib) {
    if (dib.size() < kInfoHeaderSize) return -1;
    // Bytes 14 and 15 hold the bit count, after the size, width, height and planes fields (4 + 4 +
    // 4 + 2 bytes); 24 bits give 0 entries and 8 give 256.
    const int bits = int(uint8_t(dib[14]) | (uint8_t(dib[15]) << 8));
    return bits >= 1 && bits <= 8 ? 1 << bits : 0;
}

std::string bitmapFile(const std::string& dib) {
    const int entries = dibColourEntries(dib);
    if (entries < 0) return std::string();
    std::string file;
    file.reserve(kFileHeaderSize + dib.size());
    file += "BM";
    put32(file, uint32_t(dib.size()) + kFileHeaderSize);
    put16(file, 0);
    put16(file, 0);
    // For a 24-bit block this is 14 + 40 + 0 = 54.
    put32(file, kFileHeaderSize + get32(dib, 0) + uint32_t(entries) * 4);
    return file + dib;
}

bool WriteDIBFile(const std::string& path, const std::string& dib) {
    const std::string file = bitmapFile(dib);
    // An empty or too-short block makes the file empty, so nothing is saved.
    return !file.empty() && kvplat::saveFile(path, file);
}

QSize controlSize(kvctl::Control* control) {
    if (!control) return QSize();
    if (QWidget* w = control->widget()) return w->size();
    // HIMETRIC (0.01 mm) at 96 dots an inch.
    return QSize(int(control->extentWidth() * 96.0 / 2540.0 + 0.5), int(control->extentHeight() * 96.0 / 2540.0 + 0.5));
}

QImage CaptureControlBitmap(kvctl::Control* control, int mode, const QRect& rect, int captionHeight,
                            const std::string& caption) {
    if (!control || rect.width() <= 0 || rect.height() <= 0) return QImage();
    // A negative caption height is treated as none.
    const int band = captionHeight > 0 ? captionHeight : 0;
    QImage picture(rect.width(), rect.height() + band, QImage::Format_RGB888);
    if (picture.isNull()) return picture;
    // 3780 dots per metre is about 96 dots per inch.
    picture.setDotsPerMeterX(3780);  // 96 dpi
    picture.setDotsPerMeterY(3780);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    if (band > 0) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawRect(0, 0, rect.width() - 1, band);
        if (!caption.empty())
            painter.drawText(QRect(1, 1, rect.width() - 2, band), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromStdString(caption));
    }
    // For any other mode the picture stays white, apart from the caption band.
    if (mode == kCapturePlate || mode == kCaptureGraph)
        control->printTo(&painter, QRect(rect.left(), rect.top() + band, rect.width(), rect.height()));
    painter.end();
    return picture;
}

namespace {

QRect pictureRect(kvctl::Control* control, int height, int width) {
    const QSize own = controlSize(control);
    // A zero height or width takes the control's own. If the control has no widget and its extent
    // is empty, the rectangle is empty and no picture is made.
    return QRect(0, 0, width != 0 ? width : own.width(), height != 0 ? height : own.height());
}

}  // namespace

bool SaveBitmap(const std::string& path, kvctl::Control* control, int mode, int height, int width) {
    const QImage picture = CaptureControlBitmap(control, mode, pictureRect(control, height, width), 0, std::string());
    if (picture.isNull()) return false;
    return WriteDIBFile(path, BitmapToDIB(picture));
}

bool CopyWindowBitmap(kvctl::Control* control, int mode, int height, int width, const char* caption) {
    // A null caption means no band; otherwise the band is kCaptionHeight high, even for an empty
    // caption.
    const QImage picture = CaptureControlBitmap(control, mode, pictureRect(control, height, width),
                                                caption ? kCaptionHeight : 0, caption ? caption : "");
    if (picture.isNull()) return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    kvui::ClipboardImage image;
    image.width = picture.width();
    image.height = picture.height();
    // The PNG bytes are copied into the clipboard image, whose size includes the caption band.
    image.png.assign(png.constData(), size_t(png.size()));
    kvui::setClipboardImage(image);
    return true;
}

