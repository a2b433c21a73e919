#include "WellmapFixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

using namespace wmtest;
using wellmap::MK_CONTROL;
using Lines = std::vector<std::string>;

TEST_F(WellmapTest, LayoutOfAnEightByTwelvePlateIn400By300) {
    paint(*ctl);
    const auto& L = ctl->layout();
    // I = (8, 8, 392, 292); cw = 400 / 13 = 30, ch = 300 / 9 = 33.
    EXPECT_EQ(L.gridLeft, 10);
    EXPECT_EQ(L.gridTop, 10);
    EXPECT_GE(L.rowHeaderWidth, 15);
    EXPECT_GE(L.headerHeight, 17);
    EXPECT_EQ(L.wellsLeft, 10 + L.rowHeaderWidth);
    EXPECT_EQ(L.wellsTop, 10 + L.headerHeight);
    EXPECT_FLOAT_EQ(L.cellWidth, float(390 - L.wellsLeft) / 12);
    EXPECT_FLOAT_EQ(L.cellHeight, float(290 - L.wellsTop) / 8);
    float m = std::min(L.cellWidth, L.cellHeight);
    EXPECT_FLOAT_EQ(L.wellRadius, m / 2 - 1);  // cells under 80 pixels
    EXPECT_EQ(L.labelFontHeight, 14);
    EXPECT_EQ(L.temperatureFontHeight, 19);
    // The rectangles of the paint.
    QPoint c = centre(*ctl, 0, 0);
    int r = wellmap::roundHalfAway(L.wellRadius);
    EXPECT_EQ(ctl->cellRects().get(wellmap::CellRects::Well, 0), (wellmap::GRect{c.x() - r - 4, c.y() - r - 4, c.x() + r + 5, c.y() + r + 5}));
    EXPECT_EQ(ctl->cellRects().get(wellmap::CellRects::Corner, 0),
              (wellmap::GRect{11, 11, 10 + L.rowHeaderWidth, 10 + L.headerHeight}));
    EXPECT_TRUE(ctl->cellRects().get(wellmap::CellRects::Well, 96).empty());
}

TEST_F(WellmapTest, ARimPointHitsTheWellAndOnePixelFurtherHitsNothing) {
    // No border, no labels, 364 x 260: cells of 30 x 32, a radius of exactly 14.
    ctl->setDrawBorder(false);
    ctl->setDrawLabels(false);
    ctl->resize(364, 260);
    paint(*ctl);
    ASSERT_FLOAT_EQ(ctl->layout().wellRadius, 14.0f);
    QPoint c = centre(*ctl, 2, 3);
    struct {
        int dx, dy;
        int row, column;
    } cases[] = {{-14, 0, 2, 3}, {-15, 0, -2, -2}, {0, -14, 2, 3}, {0, -15, -2, -2},
                 {0, 14, 2, 3},  {0, 15, -2, -2},  {0, 0, 2, 3},
                 // Measured from (cx + 1, cy + 1), the right rim lies in the next column's cell.
                 {14, 0, -2, -2}};
    for (auto& k : cases) {
        int row, column;
        ctl->hitTest(c.x() + 1 + k.dx, c.y() + 1 + k.dy, row, column);
        EXPECT_EQ(row, k.row) << k.dx << "," << k.dy;
        EXPECT_EQ(column, k.column) << k.dx << "," << k.dy;
    }
    // Without labels nothing left of or above the wells is a header.
    int row, column;
    ctl->hitTest(1, c.y(), row, column);
    EXPECT_EQ(row, -2);
    ctl->hitTest(c.x(), 1, row, column);
    EXPECT_EQ(row, -2);
}

TEST_F(WellmapTest, HeaderHitsAndTheirLimits) {
    ctl->ShowRowTemperatures = true;
    paint(*ctl);
    const auto& L = ctl->layout();
    int row, column;
    int headerX = L.gridLeft + 2;
    int cy3 = centre(*ctl, 3, 0).y();
    int top3 = L.wellsTop + wellmap::roundHalfAway(3 * L.cellHeight);
    int top4 = L.wellsTop + wellmap::roundHalfAway(4 * L.cellHeight);
    ctl->hitTest(headerX, top3, row, column);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, -1);
    ctl->hitTest(headerX, top4 - 1, row, column);
    EXPECT_EQ(row, 3);
    ctl->hitTest(headerX, cy3, row, column);
    EXPECT_EQ(row, 3);
    ctl->hitTest(L.gridLeft + 1, L.gridTop + 1, row, column);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
    ctl->hitTest(centre(*ctl, 0, 11).x(), L.gridTop + 2, row, column);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, 11);
    // Beyond the last column header: nothing; in the row-temperature band: nothing.
    ctl->hitTest(L.wellsLeft + int(12 * L.cellWidth) + 2, L.gridTop + 2, row, column);
    EXPECT_EQ(row, -2);
    ctl->hitTest(L.gridLeft - 3, cy3, row, column);
    EXPECT_EQ(row, -2);
    // A well point below the last row clamps to the last row.
    ctl->hitTest(centre(*ctl, 7, 0).x() + 1, centre(*ctl, 7, 0).y() + 1, row, column);
    EXPECT_EQ(row, 7);
}

TEST_F(WellmapTest, RowLabels) {
    struct {
        int row;
        const char* label;
    } cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {675, "YZ"}, {676, "A@A"}};
    for (auto& k : cases) EXPECT_EQ(wellmap::rowLabel(k.row), k.label) << k.row;
}

TEST_F(WellmapTest, PressesOnWellsHeadersAndCorner) {
    paint(*ctl);
    const auto& L = ctl->layout();
    const QPoint corner(L.gridLeft + 2, L.gridTop + 2);
    const QPoint row2(L.gridLeft + 2, centre(*ctl, 2, 0).y());
    auto pressAt = [&](QPoint p, unsigned flags = 0) {
        moveTo(p, flags);
        log.clear();
        ctl->onLButtonDown(p.x(), p.y(), flags);
        ctl->onLButtonUp();
    };

    // An unselectable well, without Ctrl: the other selections go, nothing for the well itself.
    ctl->setWellSelected(1, 1);
    ctl->setWellSelected(30, 1);
    ctl->setSelectable(5, false);
    pressAt(centre(*ctl, 0, 5));
    EXPECT_EQ(log.lines, (Lines{"WellSelectionChanged 1", "WellSelectionChanged 30", "WellSelectionSequenceEnded",
                                "WellLClick 5"}));

    // A row whose selectable wells are all selected: cleared, with every other well.
    for (int w = 24; w < 36; ++w) ctl->setWellSelected(w, 1);
    ctl->setWellSelected(50, 1);
    pressAt(row2);
    Lines expect = {"WellSelectionChanged 50"};
    for (int w = 24; w < 36; ++w) expect.push_back("WellSelectionChanged " + std::to_string(w));
    expect.push_back("WellSelectionSequenceEnded");
    expect.push_back("RowLClick 2");
    EXPECT_EQ(log.lines, expect);
    // A row without selectable wells: only the other wells are cleared.
    for (int w = 24; w < 36; ++w) ctl->setSelectable(w, false);
    ctl->setWellSelected(60, 1);
    pressAt(row2);
    EXPECT_EQ(log.lines, (Lines{"WellSelectionChanged 60", "WellSelectionSequenceEnded", "RowLClick 2"}));
    for (int w = 24; w < 36; ++w) ctl->setSelectable(w, true);

    // The corner: one selectable well unselected selects all; all selected clears all.
    pressAt(corner);
    EXPECT_EQ(ctl->numSelected(), 95);  // well 5 cannot be selected
    EXPECT_EQ(log.lines.back(), "AllLClick");
    EXPECT_EQ(log.lines[log.lines.size() - 2], "WellSelectionSequenceEnded");
    pressAt(corner, MK_CONTROL);
    EXPECT_EQ(ctl->numSelected(), 0);
    EXPECT_EQ(log.lines.size(), 95u + 2u);

    // Column header with Ctrl keeps the other wells.
    ctl->setWellSelected(0, 1);
    pressAt(QPoint(centre(*ctl, 0, 3).x(), L.gridTop + 2), MK_CONTROL);
    EXPECT_EQ(ctl->wellSelected(0), 1);
    EXPECT_EQ(ctl->wellSelected(3), 1);
    EXPECT_EQ(ctl->wellSelected(87), 1);
    EXPECT_EQ(log.lines.back(), "ColLClick 3");

    // Nothing under the mouse.
    pressAt(QPoint(2, 2));
    EXPECT_EQ(log.lines, Lines{"NoneLClick"});

    // Toggling a value of 2 makes it 1.
    ctl->setWellSelected(40, 2);
    pressAt(centre(*ctl, 3, 4), MK_CONTROL);
    EXPECT_EQ(ctl->wellSelected(40), 1);

    // handleSelections FALSE: only the click.
    ctl->handleSelections = false;
    pressAt(centre(*ctl, 0, 0));
    EXPECT_EQ(log.lines, Lines{"WellLClick 0"});
    pressAt(corner);
    EXPECT_EQ(log.lines, Lines{"AllLClick"});
}

TEST_F(WellmapTest, DraggingTogglesTheEnteredCellsAsCtrlPresses) {
    paint(*ctl);
    const auto& L = ctl->layout();
    press(centre(*ctl, 0, 0));
    EXPECT_EQ(ctl->wellSelected(0), 1);
    log.clear();
    unsigned held = wellmap::MK_LBUTTON;
    moveTo(centre(*ctl, 0, 1), held);
    moveTo(centre(*ctl, 0, 2), held);
    EXPECT_EQ(log.lines, (Lines{"WellMouseOver 1", "WellSelectionChanged 1", "WellSelectionSequenceEnded", "WellLClick 1",
                                "WellMouseOver 2", "WellSelectionChanged 2", "WellSelectionSequenceEnded", "WellLClick 2"}));
    EXPECT_TRUE(ctl->controlKeyDown());
    // Out through the gap between the wells and back in: toggled again.
    int gapX = L.wellsLeft + int(3 * L.cellWidth) - 1;
    moveTo(QPoint(gapX, centre(*ctl, 0, 2).y() + int(L.cellHeight / 2) - 1), held);
    EXPECT_EQ(ctl->hoverRow(), -2);
    moveTo(centre(*ctl, 0, 2), held);
    EXPECT_EQ(ctl->wellSelected(2), 0);
    EXPECT_EQ(ctl->wellSelected(0), 1);
    // Into a row header: the whole row, the others keep theirs.
    moveTo(QPoint(L.gridLeft + 2, centre(*ctl, 4, 0).y()), held);
    for (int w = 48; w < 60; ++w) EXPECT_EQ(ctl->wellSelected(w), 1) << w;
    EXPECT_EQ(ctl->wellSelected(0), 1);
    EXPECT_EQ(ctl->wellSelected(1), 1);
    EXPECT_EQ(log.lines.back(), "RowLClick 4");
    // After the release a move selects nothing.
    ctl->onLButtonUp();
    log.clear();
    moveTo(centre(*ctl, 7, 7));
    EXPECT_EQ(log.lines, Lines{"WellMouseOver 91"});
}

TEST_F(WellmapTest, MovesFireTheirEventEveryTimeAndAskForTheTip) {
    paint(*ctl);
    ctl->SetWellTipText(13, "well B2");
    QPoint p = centre(*ctl, 1, 1);
    moveTo(p);
    moveTo(p);
    EXPECT_EQ(log.lines, (Lines{"WellMouseOver 13", "WellMouseOver 13"}));
    EXPECT_EQ(ctl->tipText(), "well B2");
    EXPECT_EQ(ctl->highlightedWell(), 13);
    moveTo(QPoint(ctl->layout().gridLeft + 2, centre(*ctl, 5, 0).y()));
    EXPECT_EQ(log.lines.back(), "RowMouseOver 5");
    EXPECT_EQ(ctl->tipText(), "");
    EXPECT_EQ(ctl->highlightedWell(), -1);
    moveTo(QPoint(centre(*ctl, 0, 6).x(), ctl->layout().gridTop + 2));
    EXPECT_EQ(log.lines.back(), "ColMouseOver 6");
    moveTo(QPoint(ctl->layout().gridLeft + 2, ctl->layout().gridTop + 2));
    EXPECT_EQ(log.lines.back(), "AllMouseOver");
    moveTo(QPoint(1, 1));
    EXPECT_EQ(log.lines.back(), "NoneMouseOver");

    // A move clears a pie-section highlight the host set.
    ctl->setHighlightedPieSection(1);
    moveTo(p);
    EXPECT_EQ(ctl->highlightedPieSection(), -1);

    // A press after a highlightedWell put, without a move, acts on the put well.
    log.clear();
    ctl->setHighlightedWell(40);
    ctl->onLButtonDown(0, 0, 0);
    EXPECT_EQ(log.lines.back(), "WellLClick 40");
    EXPECT_EQ(ctl->wellSelected(40), 1);
}

TEST_F(WellmapTest, ATipNearTheRightEdgeIsMovedLeftButNotPastZero) {
    paint(*ctl);
    ctl->SetWellTipText(11, "a tip text");
    QPoint p = centre(*ctl, 0, 11);
    moveTo(p);
    paint(*ctl);  // places the tip
    QRect box = ctl->tipRegion();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(box.left() + box.width(), 400);  // ends at the client's right edge
    EXPECT_EQ(box.top() + box.height() - 2, p.y());  // its text ends at the mouse point
    // A text wider than the control starts at 0.
    ctl->SetWellTipText(11, std::string(80, 'x'));
    moveTo(p);
    paint(*ctl);
    EXPECT_EQ(ctl->tipRegion().left(), 0);
    kvui::testing::savePng(paint(*ctl));
}

TEST_F(WellmapTest, WindowEventsReachTheHandlers) {
    paint(*ctl);
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(p), QPointF(ctl->mapToGlobal(p)), button, buttons, mods);
        QCoreApplication::sendEvent(ctl.get(), &e);
    };
    QPoint p = centre(*ctl, 1, 2);
    send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(ctl->lButtonDown());
    send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(ctl->lButtonDown());
    // A double-click makes no selection pass and fires nothing.
    send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    // A right press does nothing either.
    send(QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(log.lines, (Lines{"WellMouseOver 14", "WellSelectionChanged 14", "WellSelectionSequenceEnded", "WellLClick 14"}));
    EXPECT_EQ(ctl->wellSelected(14), 1);
    // Shift held during a move.
    send(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_TRUE(ctl->shiftKeyDown());
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(ctl.get(), &down);
    EXPECT_TRUE(ctl->controlKeyDown());
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(ctl.get(), &up);
    EXPECT_FALSE(ctl->controlKeyDown());
}

TEST_F(WellmapTest, HoveringAColumnHeaderInvertsItAndEveryRowHeader) {
    paint(*ctl);
    const auto& L = ctl->layout();
    moveTo(QPoint(centre(*ctl, 0, 4).x(), L.gridTop + 2));
    QImage img = paint(*ctl);
    kvui::testing::savePng(img);
    auto filled = [&](int kind, int i) {
        QRect r = ctl->cellRects().get(kind, i).q().adjusted(1, 1, -1, -1);
        return kvui::testing::countColour(img, Qt::black, 0, r) * 2 > r.width() * r.height();
    };
    using wellmap::CellRects;
    EXPECT_TRUE(filled(CellRects::ColumnHeader, 4));
    EXPECT_FALSE(filled(CellRects::ColumnHeader, 5));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(filled(CellRects::RowHeader, i)) << i;
    EXPECT_FALSE(filled(CellRects::Corner, 0));
    // With highlightMouseOverWell FALSE nothing is inverted.
    ctl->highlightMouseOverWell = false;
    img = paint(*ctl);
    EXPECT_FALSE(filled(CellRects::ColumnHeader, 4));
    EXPECT_FALSE(filled(CellRects::RowHeader, 0));
}
