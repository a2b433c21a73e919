/*
 * Builds this pane's column of buttons. Each button calls one CFrmProt operation on the frame,
 * which is set after construction. A separator is drawn above the Edit Step and Delete Step pair.
 */
#include "gui/setup/DialogProtSteps.h"

#include "gui/kit/ThemedButton.h"
#include "gui/setup/CFrmProt.h"
#include "ui/qt/ControlId.h"

#include <QPainter>
#include <QPushButton>

DialogProtSteps::DialogProtSteps(QWidget* parent) : ProtocolPane<ThemedChildDialog>(IDD, parent)
{
    resize(dlu(0, 0, 186, 150).size());
    struct Button {
        int id;
        const char* caption;
        void (*operation)(CFrmProt&);
    };
    const Button kinds[] = {
        {IDC_TEMPERATURE, "&Temperature", [](CFrmProt& f) { f.InsertTempStep(); }},
        {IDC_PLATE_READ, "&Plate Read", [](CFrmProt& f) { f.InsertPlateReadStep(); }},
        {IDC_GRADIENT, "&Gradient", [](CFrmProt& f) { f.InsertGradStep(); }},
        {IDC_MELTING_CURVE, "&Melting Curve", [](CFrmProt& f) { f.InsertMCStep(); }},
        {IDC_GOTO, "G&oto", [](CFrmProt& f) { f.InsertGotoStep(); }},
        {IDC_EDIT_STEP, "Edit &Step", [](CFrmProt& f) { f.EditSelectedStep(); }},
        {IDC_DELETE_STEP, "&Delete Step", [](CFrmProt& f) { f.DeleteStep(); }},
    };
    int y = 8;
    for (const Button& b : kinds) {
        // Buttons step down 18 units from y = 8, with 10 more before Edit Step. The insert buttons
        // sit at 8, 26, 44, 62 and 80, Edit Step at 108 and Delete Step at 126.
        const bool below = b.id == IDC_EDIT_STEP || b.id == IDC_DELETE_STEP;
        if (b.id == IDC_EDIT_STEP)
            y += 10;
        QPushButton* button = below ? new ThemedButton(QString::fromUtf8(b.caption), this)
                                    : new QPushButton(QString::fromUtf8(b.caption), this);
        kvui::setControlId(button, b.id);
        button->setGeometry(dlu(43, y, 100, 14));
        y += 18;
        const auto operation = b.operation;
        // The frame is read at click time, so a click before it is set does nothing.
        connect(button, &QPushButton::clicked, this, [this, operation] {
            if (frame)
                operation(*frame);
        });
        // paintEvent positions the separator from this button's geometry.
        if (b.id == IDC_EDIT_STEP)
            editStep_ = button;
    }
}

void DialogProtSteps::paintEvent(QPaintEvent* event)
{
    ProtocolPane<ThemedChildDialog>::paintEvent(event);
    // Drawn after the base paint so the lines sit on top. The grey line with a white one a pixel
    // below forms a two-tone rule.
    QPainter painter(this);
    const int y = editStep_->geometry().top() - 15;
    painter.setPen(QPen(QColor(160, 160, 160), 1));
    painter.drawLine(10, y, width() - 10, y);
    painter.setPen(QPen(QColor(255, 255, 255), 1));
    painter.drawLine(10, y + 1, width() - 10, y + 1);
}
