// The windows' tab control. Made while the theme is on, its tabs are drawn
// on the theme's background (the selected one 2 pixels taller and wider)
// with their captions centred, rotated where a tab is taller than wide, and
// the tabs never take the focus; while the theme is on its whole area is
// filled with the background.
#pragma once

#include <QSize>
#include <QTabWidget>

class QPainter;

class ThemedTabCtrl : public QTabWidget {
public:
    explicit ThemedTabCtrl(QWidget* parent = nullptr);

    bool ownerDrawn() const { return ownerDraw_; }
    // Space added on each side of every tab's caption across and once down
    // (the tab control's padding; 6 x 3 at first), and the least width of a
    // tab (0 at first). A tab is the font's height, 2 pixels and the
    // vertical padding high.
    void SetPadding(const QSize& padding);
    void SetMinTabWidth(int width);
    QSize padding() const { return padding_; }
    int minTabWidth() const { return minTabWidth_; }
    // Draws tab `index` (the owner drawing of its item).
    void DrawItem(int index, QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Bar;
    bool ownerDraw_;
    QSize padding_{6, 3};
    int minTabWidth_ = 0;
};
