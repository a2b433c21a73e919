// The small modeless dialog of a shift + right click on the graph control:
// "Ellipse" starts drawing a new ellipse, "Cancel" closes.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>

class QPoint;
class QRect;
class QSize;

namespace curvex {

// What the dialog asks of the control that opened it.
class EllipseDialogOwner {
public:
    virtual ~EllipseDialogOwner() = default;
    virtual std::string newEllipseKey() = 0;
    // Starts the creation of an ellipse with the key and colours.
    virtual void beginEllipseCreation(const std::string& key, uint32_t color, uint32_t enclosedColor) = 0;
};

class EllipseDialog : public QDialog {
public:
    // Buttons "Ellipse" (object name "202") and "Cancel" ("203").
    EllipseDialog(EllipseDialogOwner& owner, QWidget* parent = nullptr);

    // The top-left corner for a dialog of `size` opened at `pointer`: moved
    // left and up as far as needed to lie inside `window`.
    static QPoint placeInside(const QPoint& pointer, const QSize& size, const QRect& window);

private:
    void onEllipse();
    EllipseDialogOwner& owner_;
};

}  // namespace curvex
