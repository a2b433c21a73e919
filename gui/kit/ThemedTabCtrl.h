// The windows' tab control. Made while the theme is on, its tabs are drawn
// on the theme's background (the selected one 2 pixels taller and wider)
// with their captions centred, rotated where a tab is taller than wide, and
// the tabs never take the focus; while the theme is on its whole area is
// filled with the background.
#pragma once

#include <QTabWidget>

class QPainter;

class ThemedTabCtrl : public QTabWidget {
public:
    explicit ThemedTabCtrl(QWidget* parent = nullptr);

    bool ownerDrawn() const { return ownerDraw_; }
    // Draws tab `index` (the owner drawing of its item).
    void DrawItem(int index, QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Bar;
    bool ownerDraw_;
};
