/*
 * Builds the two-button dialog and hands the Ellipse choice to its owner, which supplies the new
 * key and starts creation. placeInside is a pure helper for positioning the dialog.
 */
#include "controls/Curvex/EllipseDialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRect>

#include <algorithm>

namespace curvex {

EllipseDialog::EllipseDialog(EllipseDialogOwner& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
    setModal(false);
    auto* layout = new QHBoxLayout(this);
    auto* ellipse = new QPushButton(QStringLiteral("Ellipse"), this);
    ellipse->setObjectName(QStringLiteral("202"));
    ellipse->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("203"));
    layout->addWidget(ellipse);
    layout->addWidget(cancel);
    connect(ellipse, &QPushButton::clicked, this, [this] { onEllipse(); });
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
}

void EllipseDialog::onEllipse() {
    // The two colours equal the defaults that Ellipse::reset sets.
    owner_.beginEllipseCreation(owner_.newEllipseKey(), 0x00000000, 0x000000FF);
    close();
}

// For a window from x 0 with width 800, a pointer at x 700 and a dialog 200 wide, 900 > 800 moves
// x to 600. A dialog wider than the window is pinned to the window's left or top edge instead.
QPoint EllipseDialog::placeInside(const QPoint& pointer, const QSize& size, const QRect& window) {
    int x = pointer.x(), y = pointer.y();
    const int right = window.left() + window.width(), bottom = window.top() + window.height();
    if (x + size.width() > right) x = std::max(right - size.width(), window.left());
    if (y + size.height() > bottom) y = std::max(bottom - size.height(), window.top());
    return {x, y};
}

}  // namespace curvex
