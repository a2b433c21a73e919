// The optional theme of LM's windows: a tiled background picture behind
// views and panes, push buttons drawn as rounded gradient buttons, tabs on
// the background, and section captions in a bold Verdana face. One switch
// for the process, decided at start-up and changed by the DEBUG menu;
// windows made before a change keep what they were given.
//
// Owner drawing is a paint of our own: a push button the theme converted
// carries the widget property "THEMED" (1) and is painted by
// DrawThemedButton. GUI thread only.
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <string>

class QAbstractButton;
class QPainter;
class QWidget;

// The theme switch: 0 off (the first value), 1 on.
int& ThemeFlag();

// The theme font: made once, at the first call, from the font of the asking
// dialog, 200 heavier and in the Verdana face (DejaVu Sans where Verdana is
// missing). Kept until the process ends.
const QFont* GetThemeFont(const QWidget* dialog);

// The background brush: made once, at the first call, from the first of
// "bkgd.jpg", "bkgd.gif", "bkgd.bmp", "bkgd.png" in the application folder
// that loads, else the built-in tile. Kept until the process ends.
const QBrush& GetThemeBackgroundBrush();
// The picture the brush is made of, looked up in `folder`.
QImage LoadThemeBackground(const std::string& folder);
// The built-in tile (the picture when the folder has none).
QImage ThemeTile();
// Drops the font and the brush so that the next use makes them again (for
// tests; the program never changes them).
void ResetThemeResources();

// Draws a caption centred in `rect` (the window's own rectangle when empty)
// with the window's font: `text` (the window's caption when null) without
// unprintable characters and "&"; grey (127, 127, 127) when disabled, else
// black. A single-line caption in a rectangle taller than wide is drawn
// rotated by 90 degrees (reading upwards); a multi-line one is word-wrapped
// in two lines' height and ends in an ellipsis when it does not fit.
void DrawThemedText(QWidget* window, QPainter& painter, const QRect& rect, const QString* text, bool disabled,
                    bool multiline);

// The state DrawThemedButton paints.
struct ThemedButtonState {
    QRect rect;            // the item rectangle
    bool focused = false;  // the gradient's focused colours and a focus rectangle
    bool pressed = false;  // the caption one pixel right and down
    bool disabled = false; // a grey caption
    bool multiline = false;  // a word-wrapped caption
};
// From the button: its rectangle, focus, pressed and enabled state; the
// multi-line style is the widget property "MULTILINE" (true).
ThemedButtonState ThemedButtonStateOf(const QAbstractButton* button);

// The rounded, gradient-filled button with its caption.
void DrawThemedButton(QAbstractButton* button, QPainter& painter, const ThemedButtonState& state);
void DrawThemedButton(QAbstractButton* button, QPainter& painter);
