// Pictures of the plate and graph controls, as the views put them into
// reports (".bmp" files) and on the clipboard. A control draws itself into
// an off-screen picture (kvctl::Control::printTo), never a copy of the
// screen; the picture is packed as a device-independent bitmap (24 bits,
// bottom-up rows padded to 4 bytes) and written behind the 14-byte file
// header of a bitmap file.
#pragma once

#include <QImage>
#include <QRect>

#include <string>

namespace kvctl {
class Control;
}

// The capture modes: the plate control, the graph control; any other draws
// nothing into the picture.
constexpr int kCapturePlate = 0;
constexpr int kCaptureGraph = 1;
// The caption band of a clipboard picture.
constexpr int kCaptionHeight = 20;

// The packed bitmap of a picture: the 40-byte information header (size 40,
// width, height, 1 plane, 24 bits, no compression, the image size, four
// fields 0), no colour table, the rows from the bottom up, blue-green-red,
// each padded to a multiple of 4 bytes.
std::string BitmapToDIB(const QImage& picture);
// The colour-table entries a packed bitmap holds (2 to the power of its
// bits for 1 to 8 bits, else 0), read from its header; -1 when the block is
// too short for a header.
int dibColourEntries(const std::string& dib);
// The bitmap file: "BM", the file size (block + 14), two reserved 0s, the
// pixel offset (14 + header + entries x 4), then the block.
std::string bitmapFile(const std::string& dib);
// Writes the bitmap file whole; false when it cannot be written (a missing
// folder among them), and then nothing is written.
bool WriteDIBFile(const std::string& path, const std::string& dib);

// The control drawn into a picture of rect's size plus a caption band of
// `captionHeight` (white, framed in black, the caption at (1, 1)); the
// control draws into (left, top + captionHeight, right, bottom +
// captionHeight). A null picture when the size is empty or the control is
// missing.
QImage CaptureControlBitmap(kvctl::Control* control, int mode, const QRect& rect, int captionHeight,
                            const std::string& caption);

// The control's size: its window's, else its extent at 96 dpi.
QSize controlSize(kvctl::Control* control);

// Saves a picture of (0, 0, width, height) of the control as a bitmap file;
// a height or width of 0 takes the control's own. False when it cannot be
// made or written.
bool SaveBitmap(const std::string& path, kvctl::Control* control, int mode, int height, int width);
// Puts a picture of the control on the clipboard, as SaveBitmap sizes it;
// a caption (null: none) adds the caption band above it. False only when no
// picture could be made.
bool CopyWindowBitmap(kvctl::Control* control, int mode, int height, int width, const char* caption);

