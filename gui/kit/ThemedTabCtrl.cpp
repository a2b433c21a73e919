#include "gui/kit/ThemedTabCtrl.h"

#include "gui/kit/Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTabBar>

#include <algorithm>

class ThemedTabCtrl::Bar : public QTabBar {
public:
    explicit Bar(ThemedTabCtrl* owner) : QTabBar(owner), owner_(owner) {}

protected:
    // A tab as the common tab control measures it: along the bar the caption
    // and the horizontal padding on each side, at least the least width;
    // across it the font's height, two pixels and the vertical padding.
    QSize tabSizeHint(int index) const override {
        const QFontMetrics fm(font());
        const QSize pad = owner_->padding();
        const int along = std::max(fm.size(Qt::TextShowMnemonic, tabText(index)).width() + 2 * pad.width(),
                                   owner_->minTabWidth());
        const int across = fm.height() + 2 + pad.height();
        const bool vertical = shape() == QTabBar::RoundedWest || shape() == QTabBar::RoundedEast ||
                              shape() == QTabBar::TriangularWest || shape() == QTabBar::TriangularEast;
        return vertical ? QSize(across, along) : QSize(along, across);
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override {
        if (!owner_->ownerDrawn()) {
            QTabBar::paintEvent(event);
            return;
        }
        QPainter painter(this);
        for (int i = 0; i < count(); ++i) owner_->DrawItem(i, painter);
    }

private:
    ThemedTabCtrl* owner_;
};

ThemedTabCtrl::ThemedTabCtrl(QWidget* parent) : QTabWidget(parent), ownerDraw_(ThemeFlag() != 0) {
    auto* bar = new Bar(this);
    setTabBar(bar);
    if (ownerDraw_) {
        bar->setFocusPolicy(Qt::NoFocus);
        setFocusPolicy(Qt::NoFocus);
    }
}

namespace {

// The bar lays its tabs out again (a caption set anew does it).
void relayout(QTabBar* bar) {
    for (int i = 0; i < bar->count(); ++i) bar->setTabText(i, bar->tabText(i));
    bar->adjustSize();
}

}  // namespace

void ThemedTabCtrl::SetPadding(const QSize& padding) {
    padding_ = padding;
    relayout(tabBar());
}

void ThemedTabCtrl::SetMinTabWidth(int width) {
    minTabWidth_ = width;
    relayout(tabBar());
}

void ThemedTabCtrl::DrawItem(int index, QPainter& painter) {
    QTabBar* bar = tabBar();
    QRect r = bar->tabRect(index);
    if (index == bar->currentIndex()) {
        r.setTop(r.top() - 2);
        r.setRight(r.right() + 2);
    }
    painter.fillRect(r, GetThemeBackgroundBrush());
    const QString text = bar->tabText(index).left(1024);
    DrawThemedText(bar, painter, r, &text, false, false);
}

void ThemedTabCtrl::paintEvent(QPaintEvent* event) {
    if (!ThemeFlag()) {
        QTabWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), GetThemeBackgroundBrush());
}
