// The graph control's mouse: hover and pick, marker drags, graph-line
// editing, the right-button zoom band and zoom reset, and clicks that
// advance an ellipse being drawn.
#include "controls/Curvex/CurvexGraphCtrl.h"

#include "controls/Curvex/EllipseDialog.h"
#include "controls/framework/Variant.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace curvex {

namespace {
// Wraps a string as a Variant for the argument lists passed to fire(); flt below does the same for
// floats.
kvctl::Variant str(const std::string& s) { return kvctl::Variant::fromString(s); }
kvctl::Variant flt(float v) { return kvctl::Variant::fromFloat(v); }
}  // namespace

// Connects the ellipse dialog to this control: keys for new ellipses come from ellipseList, and
// starting an ellipse goes through BeginEllipse. It holds only a reference to the control, so it
// must not outlive it.
struct CCurvexGraphCtrl::DialogOwner : EllipseDialogOwner {
    explicit DialogOwner(CCurvexGraphCtrl& c) : c_(c) {}
    std::string newEllipseKey() override { return c_.ellipseList.newKey(); }
    void beginEllipseCreation(const std::string& key, uint32_t color, uint32_t enclosedColor) override {
        c_.BeginEllipse(key, color, enclosedColor);
    }
    CCurvexGraphCtrl& c_;
};

// Deleting a null pointer does nothing, so this can run on every press or release whether or not a
// dialog is open.
void CCurvexGraphCtrl::closeEllipseDialog() {
    delete ellipseDialog;
    ellipseDialog = nullptr;
}

// The dialog is closed before its owner is deleted, because each EllipseDialog is built on a
// reference to *dialogOwner_.
void CCurvexGraphCtrl::dropMouseState() {
    closeEllipseDialog();
    delete dialogOwner_;
    dialogOwner_ = nullptr;
}

// Graph lines and ellipses are not counted here. Without a bar, plot point or graph, hover, the
// zoom band, the zoom reset and the shift-release dialog all do nothing.
bool CCurvexGraphCtrl::hasItems() const {
    return barGraphs.barCount() > 0 || plotPoints.count() > 0 || graphList.graphCount() > 0;
}

// Each move serves one mode, in this order: graph-line editing, ellipse drawing, ellipse dragging,
// the zoom band. Only when none is active are hover and marker drags handled.
void CCurvexGraphCtrl::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    // Recorded before any early return, so a right press that starts line editing and the
    // shift-release dialog use the latest position even when nothing else runs.
    lastPointerX = pt.x();
    lastPointerY = pt.y();
    pointer = pt;
    if (!hasItems() || scaleArray.count() == 0) return;
    if (scaleArray.primaryIndex < 0 || scaleArray.primaryIndex >= scaleArray.count())
        return;  // no exception may cross the event loop
    const Scale& primary = scaleArray.at(scaleArray.primaryIndex);
    // The pointer in the primary scale's data coordinates; every edit except ellipse handles and
    // the band works in these.
    const auto [dx, dy] = primary.toData(pt.x(), pt.y());

    // In state 1 no click has been made yet, so both endpoints follow the pointer. In state 2 the
    // first endpoint stays where the left press fixed it, and only the second follows.
    if (graphLineEditState > 0 && editLine) {
        editLine->segment.x2 = dx;
        editLine->segment.y2 = dy;
        if (graphLineEditState == 1) {
            editLine->segment.x1 = dx;
            editLine->segment.y1 = dy;
        }
        update();
        return;
    }
    // In state 1 all three handles follow the pointer, in state 2 handles 1 and 2, and in state 3
    // only handle 2. The data shape and enclosures are recomputed only once the first handle is
    // fixed.
    if (ellipseCreationState > 0) {
        Ellipse& n = creationEllipse;
        n.setHandlePoint(2, pt.x(), pt.y());
        if (ellipseCreationState <= 2) n.setHandlePoint(1, pt.x(), pt.y());
        if (ellipseCreationState == 1) n.setHandlePoint(0, pt.x(), pt.y());
        if (ellipseCreationState >= 2) {
            deriveDragged(n, primary);
            FindEnclosures();
        }
        invalidatePlot();
        return;
    }
    // Both modes start from the copy taken at the press, so each move sets the shape from the
    // press position rather than adding to the last move.
    if (ellipseDragMode > 0 && ellipseBeingModified) {
        Ellipse& m = *ellipseBeingModified;
        if (ellipseDragMode == 1) {
            EllipseShape shape = dragStart_.screenShape;
            // Mode 1 works on the screen shape: the handle chosen at the press is moved to the
            // pointer's pixel position.
            shape.dragHandle(dragHandle_, PointD{double(pt.x()), double(pt.y())});
            m.screenShape = shape;
            // Marked stale so deriveDragged rebuilds the data shape from this screen shape.
            m.screenShape.outlineStale = true;
            deriveDragged(m, primary);
        } else {
            EllipseShape shape = dragStart_.dataShape;
            const PointD c = dragStart_.dataCentre();
            // Mode 2 moves the saved centre by the pointer's data movement since the press. For
            // example, a centre of (10,5), an anchor of (2,3) and a pointer at (4,2) give a new
            // centre of (12,4).
            shape.translate(PointD{c.x + (dx - anchorX_), c.y + (dy - anchorY_)});
            m.dataShape = shape;
        }
        FindEnclosures();
        invalidatePlot();
        return;
    }
    if (rubberBandActive) {
        // Only the frame moves: the last one is erased, the new one drawn.
        const QRegion last = dragFrame(rubberBand);
        bandEnd_ = pt;
        // Normalized so that dragging up or to the left still gives a positive width and height.
        rubberBand = QRect(bandStart_, bandEnd_).normalized();
        update(last + dragFrame(rubberBand));
        return;
    }
    const PlotRect& r = primary.plotRect;
    // The bounds are inclusive. Hover and EvMouseOverData happen only over the plot, while marker
    // handling below also runs outside it, because the X-threshold band reaches past the plot's
    // bottom.
    if (pt.x() >= r.left && pt.x() <= r.right && pt.y() >= r.top && pt.y() <= r.bottom) {
        hoverEllipses(pt);
        hoverItems(primary, pt);
        fire(EvMouseOverData, {flt(dx), flt(dy)});
    }
    dragMarkers(primary, pt);
}

// A shape dragged on the screen gives the data shape; only an ellipse
// being drawn or modified whose screen shape moved is rederived.
void CCurvexGraphCtrl::deriveDragged(Ellipse& e, const Scale& s) {
    // When the screen shape has not changed, the data shape is kept. Clearing the flag afterwards
    // stops later moves from deriving it again.
    if (!e.screenShape.outlineStale) return;
    e.dataShape.outlineStale = true;
    e.dataShape.deriveData(e.screenShape, s);
    e.screenShape.outlineStale = false;
}

// Unless an ellipse is being dragged, the previously hovered ellipse loses its hover flags, so a
// dragged ellipse keeps its highlight. A new ellipse is chosen only while nothing is being dragged
// or drawn.
void CCurvexGraphCtrl::hoverEllipses(QPoint pt) {
    const std::string before = mouseOverEllipseKey;
    // The ellipse is looked up by key rather than through mouseOverEllipse, so a key whose ellipse
    // is gone yields null.
    Ellipse* current = mouseOverEllipseKey.empty() ? nullptr : ellipseList.findEllipse(mouseOverEllipseKey);
    if (current && ellipseDragMode == 0) {
        current->hovered = false;
        current->hoveredHandle = -1;
        current->handleHovered = false;
    }
    if (ellipseDragMode == 0 && ellipseCreationState == 0) {
        double d = 0.0;
        Ellipse* e = ellipseList.nearestEllipse(pt.x(), pt.y(), d);
        // With no ellipse at all, the key is cleared without EvEllipseSelected; EvMouseOverEllipse
        // still fires below if the key changed.
        if (!e) {
            mouseOverEllipseKey.clear();
            mouseOverEllipse = nullptr;
        } else if (d > 4.0) {
            if (!mouseOverEllipseKey.empty()) {
                mouseOverEllipseKey.clear();
                mouseOverEllipse = nullptr;
                fire(EvEllipseSelected, {str("")});
            }
        } else {
            e->hovered = true;
            if (e->key != mouseOverEllipseKey) {
                mouseOverEllipseKey = e->key;
                fire(EvEllipseSelected, {str(e->key)});
            }
            mouseOverEllipse = e;
            double hd = 0.0;
            const int h = e->nearestHandle(pt.x(), pt.y(), &hd);
            // A handle is hovered only within 10 pixels; otherwise a press on this ellipse moves
            // it as a whole.
            if (h >= 0 && hd <= 10.0) {
                e->hoveredHandle = h;
                e->handleHovered = true;
            }
        }
    }
    // Fires once per change of hovered key, including a change to empty.
    if (mouseOverEllipseKey != before) {
        fire(EvMouseOverEllipse, {str(mouseOverEllipseKey)});
        invalidatePlot();
    }
}

void CCurvexGraphCtrl::hoverItems(const Scale& primary, QPoint pt) {
    // Graphs: the nearest over every scale, in pixels.
    std::string best;
    int bestPixels = std::numeric_limits<int>::max();
    bool found = false;
    for (int i = 0; i < scaleArray.count(); ++i) {
        const Scale& s = scaleArray.at(i);
        const auto [x, y] = s.toData(pt.x(), pt.y());
        std::string key;
        float d = 0.0f;
        graphList.nearestGraph(s.key, x, y, key, d);
        if (key.empty()) continue;
        // The data-unit distance becomes pixels through this scale's y factor and zoom, rounded
        // half up. For example, d = 0.02, yScale 100 and yZoom 2 give int(4.0 + 0.5) = 4.
        const int px = int(double(d) * double(s.yScale) * double(s.yZoom) + 0.5);
        // The comparison is strict, so on a tie the earlier scale wins.
        if (!found || px < bestPixels) {
            found = true;
            best = key;
            bestPixels = px;
        }
    }
    // The highlight moves: what the graphs and the hover box touch is
    // repainted.
    if (found) {
        const std::string before = highlightedGraphKey;
        // A newly hit graph fires EvGraphSelected and repaints the old highlight, the new one and
        // the hover box. Staying on the same graph repaints only the box, and only when
        // ShowHighlights is set.
        if (bestPixels <= hitTolerance) {
            if (best != highlightedGraphKey) {
                highlightedGraphKey = best;
                hoverInfo = true;
                fire(EvGraphSelected, {str(best)});
                repaintHover(graphHighlightRegion(before) + graphHighlightRegion(best) + hoverBoxRegion(pt));
            } else if (ShowHighlights) {
                repaintHover(hoverBoxRegion(pt));
            }
        } else {
            // Beyond tolerance, the empty selection fires on every such move, even when nothing
            // was highlighted.
            if (!highlightedGraphKey.empty()) {
                highlightedGraphKey.clear();
                hoverInfo = false;
                repaintHover(graphHighlightRegion(before) + hoverBoxRegion(pt));
            }
            fire(EvGraphSelected, {str("")});
        }
    }
    // Plot points and bars: events only on a change.
    const auto [dx, dy] = primary.toData(pt.x(), pt.y());
    // The primary scale's factors, with y including zoom, are passed to each nearest-item search
    // along with the data point.
    const double sx = primary.xScale, sy = double(primary.yScale) * double(primary.yZoom);
    // Fires the item's event only when the highlighted key changes, with the new key or with an
    // empty string when the pointer leaves tolerance. If nothing was found, the current key is
    // left as it is.
    auto follow = [this](bool any, const std::string& key, double distance, std::string& current, int event) {
        if (!any) return;
        if (distance <= hitTolerance) {
            if (key != current) {
                current = key;
                fire(event, {str(key)});
                update();
            }
        } else if (!current.empty()) {
            current.clear();
            fire(event, {str("")});
            update();
        }
    };
    {
        std::string key;
        double d = 0.0;
        const bool any = plotPoints.nearestPlotPoint(dx, dy, sx, sy, key, d);
        follow(any, key, d, highlightedPlotPointKey, EvPlotPointSelected);
    }
    {
        std::string key;
        double d = 0.0;
        // The result of nearestBar is not used; an empty key means no bar.
        barGraphs.nearestBar(dx, dy, sx, sy, key, d);
        follow(!key.empty(), key, d, highlightedBarGraphKey, EvBarGraphSelected);
    }
    {
        std::string key;
        // Starting at the maximum means a search that leaves d unchanged never passes the
        // tolerance test.
        double d = std::numeric_limits<double>::max();
        graphLines.nearestLine(dx, dy, sx, sy, key, d);
        // Unlike plot points and bars, EvGraphLineSelected fires on every move within tolerance,
        // not only when the line changes.
        if (!key.empty() && d <= hitTolerance) {
            hoveredLineKey = key;
            fire(EvGraphLineSelected, {str(key)});
        } else if (!hoveredLineKey.empty()) {
            hoveredLineKey.clear();
            fire(EvGraphLineSelected, {str("")});
        }
    }
}

// Besides scheduling the repaint, the region is added to hoverRepaint, so hover repaints are
// collected across moves.
void CCurvexGraphCtrl::repaintHover(const QRegion& r) {
    hoverRepaint += r;
    update(r);
}

// Covers the graph's drawn path in pixels, segment by segment, plus its C(t) line. It falls back
// to the whole last draw area wherever this scale-0 tracing would not cover what is drawn.
QRegion CCurvexGraphCtrl::graphHighlightRegion(const std::string& key) {
    if (key.empty()) return QRegion();
    const QRegion whole(lastDrawBounds);
    Graph* gr = graphList.findGraph(key);
    // Where the graph's scale or its extra marks (error bars, saturation
    // marks) are not followed here, the whole control.
    if (!gr || !gr->visible || multiAxis_ || scaleArray.count() != 1 || scaleArray.primaryIndex != 0 ||
        ShowSaturationMarkers || !gr->well.errors.empty())
        return whole;
    const Scale& s = scaleArray.at(0);
    AlgsWell& w = gr->well;
    // Half the widest pen, or of 6 when highlighted, plus 2. For example, pens of widths 1 and 3
    // on a highlighted graph give 6 / 2 + 2 = 5.
    const int m = std::max({gr->normalPen().width(), gr->highlightPen().width(), gr->highlighted ? 6 : 0}) / 2 + 2;
    std::vector<QRect> rects;
    // Point i lies at x = base + i·scaleX. Each rectangle spans two neighbouring points grown by
    // m, and the first point gets its own square, so the union covers the polyline.
    auto follow = [&](const ValueArray& v) {
        const std::size_t n = v.size();
        if (n == 0) return;
        int x0 = s.toPixelX(w.base), y0 = s.toPixelY(v[0]);
        rects.push_back(QRect(QPoint(x0 - m, y0 - m), QPoint(x0 + m, y0 + m)));
        for (std::size_t i = 1; i < n; ++i) {
            const int x1 = s.toPixelX(double(w.base) + double(i) * w.scaleX), y1 = s.toPixelY(v[i]);
            rects.push_back(QRect(QPoint(std::min(x0, x1) - m, std::min(y0, y1) - m),
                                  QPoint(std::max(x0, x1) + m, std::max(y0, y1) + m)));
            x0 = x1, y0 = y1;
        }
    };
    follow(w.displayReads());
    if (w.curveKind() == Melting) {
        follow(w.derivative);
        // The half-height and peak lines of a highlighted melting curve.
        if (gr->highlighted) return whole;
    }
    QRegion r;
    for (const QRect& q : rects) r += q;
    // Its C(t) line in the hover box, at the threshold the box uses.
    const float saved = w.cT;
    w.computeCt(currentThreshold_);
    const float ct = w.cT;
    w.cT = saved;
    if (ct != -1.0f) {
        const int x = s.toPixelX(ct);
        // A vertical strip 12 pixels wide, from 6 pixels above the plot top to 6 below its bottom.
        r += QRect(QPoint(x - 6, s.plotRect.top - 6), QPoint(x + 6, s.plotRect.bottom + 6));
    }
    return r;
}

QRegion CCurvexGraphCtrl::hoverBoxRegion(QPoint pt) const {
    // The last drawn box and C(t) line are always included, so the old box is erased wherever the
    // new one goes.
    QRegion r = QRegion(lastHoverBox_) + QRegion(lastHoverCtLine_);
    // Without a line height or a valid primary scale, the box's place cannot be computed, so the
    // whole draw area is used.
    if (hoverLineHeight_ <= 0 || scaleArray.count() == 0 || scaleArray.primaryIndex < 0 ||
        scaleArray.primaryIndex >= scaleArray.count())
        return r + QRegion(lastDrawBounds);
    // A box at the pointer: three lines from the pointer down, moved up to
    // end at the plot's bottom; to the right or the left of the pointer.
    const int h = 3 * hoverLineHeight_;
    // For example, a line height of 12 gives h = 36. With a pointer at y = 390 and a plot bottom
    // of 400, top is min(390, 364) = 364, and the band runs from 360 with height 45, across the
    // full width.
    const int top = std::min(pt.y(), scaleArray.at(scaleArray.primaryIndex).plotRect.bottom - h);
    return r + QRect(lastDrawBounds.left(), top - 4, lastDrawBounds.width(), h + 9);
}

// With the button up, this sets which marker is hot from the pointer's distance. With it down, it
// moves the hot marker. A hot X threshold blocks the cycle marker and the threshold, and a hot
// threshold blocks the cycle marker. Events fire after all markers are handled, followed by one
// repaint.
void CCurvexGraphCtrl::dragMarkers(const Scale& primary, QPoint pt) {
    const PlotRect& r = primary.plotRect;
    const auto [dx, dy] = primary.toData(pt.x(), pt.y());
    const float tol = hitTolerance;
    // The drag range is the x span of all graphs; with no graphs, both ends are 0 and dragged
    // values clamp to 0.
    const float lowX = graphList.graphCount() ? graphList.minXOfAll() : 0.0f;
    const float highX = graphList.graphCount() ? graphList.maxXOfAll() : 0.0f;
    bool cycleChanged = false, thresholdChanged = false, leftChanged = false, rightChanged = false;
    bool redraw = false;
    // X thresholds, in their handle band.
    if (showXThresholds) {
        // The handle band covers rows from 7 pixels above the plot's bottom to 1 below it.
        const bool inBand = pt.y() >= r.bottom - 7 && pt.y() <= r.bottom + 1;
        if (!lButtonDown_) {
            const bool wasL = leftThresholdHot, wasR = rightThresholdHot;
            leftThresholdHot = rightThresholdHot = false;
            if (inBand) {
                const float dl = std::fabs(float(pt.x() - primary.toPixelX(leftThreshold_)));
                const float dr = std::fabs(float(pt.x() - primary.toPixelX(rightThreshold_)));
                // When the pointer is equally close to both thresholds, the left one is chosen.
                if (dl <= tol && dl <= dr)
                    leftThresholdHot = true;
                else if (dr <= tol)
                    rightThresholdHot = true;
            }
            redraw = redraw || wasL != leftThresholdHot || wasR != rightThresholdHot;
        } else if (leftThresholdHot) {
            // Taking the max keeps clamp's upper bound no lower than its lower bound, as
            // std::clamp requires.
            float v = std::clamp(dx, lowX, std::max(lowX, highX));
            // The minimum gap to the right threshold is applied after the range clamp, so the gap
            // takes precedence.
            v = std::min(v, rightThreshold_ - minDistBetweenXThresholds);
            if (v != leftThreshold_) {
                leftThreshold_ = v;
                leftChanged = true;
            }
        } else if (rightThresholdHot) {
            float v = std::clamp(dx, lowX, std::max(lowX, highX));
            v = std::max(v, leftThreshold_ + minDistBetweenXThresholds);
            if (v != rightThreshold_) {
                rightThreshold_ = v;
                rightChanged = true;
            }
        }
    }
    const bool xHot = leftThresholdHot || rightThresholdHot;
    // The cycle marker.
    if (showCycle && !thresholdHot && !xHot) {
        if (!lButtonDown_) {
            const bool was = cycleHot;
            // The thresholdHot checked above is the value from the previous move, because the
            // threshold is evaluated after the cycle marker.
            cycleHot = std::fabs(float(pt.x() - primary.toPixelX(currentCycle_))) <= tol && pt.y() >= r.top - tol &&
                       pt.y() <= r.bottom + tol;
            redraw = redraw || was != cycleHot;
        } else if (cycleHot) {
            const float v = std::clamp(dx, lowX, std::max(lowX, highX));
            if (v != currentCycle_) {
                currentCycle_ = v;
                cycleChanged = true;
            }
        }
    }
    // The threshold, to four decimals.
    if (showThreshold && !xHot) {
        if (!lButtonDown_) {
            const bool was = thresholdHot;
            thresholdHot = std::fabs(float(pt.y() - primary.toPixelY(currentThreshold_))) <= tol &&
                           pt.x() >= r.left - tol && pt.x() <= r.right + tol;
            redraw = redraw || was != thresholdHot;
        } else if (thresholdHot) {
            // Rounds to four decimals by adding half a unit and truncating. For example, 0.12346
            // becomes 0.12351, then 1235.1 truncates to 1235, giving 0.1235.
            float v = float(std::trunc((double(dy) + 0.00005) * 10000.0) * 0.0001);
            v = std::clamp(v, minThreshold, maxThreshold);
            if (v != currentThreshold_) {
                currentThreshold_ = v;
                thresholdChanged = true;
            }
        }
    }
    // The events carry no arguments; the new values are held in the members set above.
    if (cycleChanged) fire(EvCycleChanged);
    if (thresholdChanged) fire(EvThresholdChanged);
    if (leftChanged) fire(EvLeftThresholdChanged);
    if (rightChanged) fire(EvRightThresholdChanged);
    if (redraw || cycleChanged || thresholdChanged || leftChanged || rightChanged) update();
}

void CCurvexGraphCtrl::mousePressEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    const bool havePrimary = scaleArray.count() > 0 && scaleArray.primaryIndex >= 0 &&
                             scaleArray.primaryIndex < scaleArray.count();
    // Any press closes an open ellipse dialog.
    closeEllipseDialog();
    if (e->button() == Qt::LeftButton) {
        // Set before the scale check, so dragMarkers sees the button as down on later moves.
        lButtonDown_ = true;
        if (!havePrimary) return;
        const Scale& primary = scaleArray.at(scaleArray.primaryIndex);
        const auto [dx, dy] = primary.toData(pt.x(), pt.y());
        // Edits are made on the copy in editLine. The second press copies the segment to the real
        // line only if it has nonzero length, then ends the edit either way.
        if (graphLineEditState == 1 && editLine) {
            editLine->segment = LineSegment(dx, dy, dx, dy);
            graphLineEditState = 2;
            update();
        } else if (graphLineEditState == 2 && editLine) {
            editLine->segment.x2 = dx;
            editLine->segment.y2 = dy;
            const LineSegment seg = editLine->segment;
            GraphLine* line = graphLines.findLine(editedLineKey);
            if (line && (seg.x1 != seg.x2 || seg.y1 != seg.y2)) {
                line->segment = seg;
                fire(EvGraphLineChanged, {str(editedLineKey), flt(seg.x1), flt(seg.y1), flt(seg.x2), flt(seg.y2)});
            }
            graphLineEditState = 0;
            editedLineKey.clear();
            delete editLine;
            editLine = nullptr;
            update();
        }
        // Ellipse handling follows in the same press, even after a line-edit step.
        if (ellipseCreationState > 0) {
            Ellipse& n = creationEllipse;
            // The first click fixes handle 0. The second click moves to state 3 only if it lands
            // away from the first defining point in data coordinates, so a click on the same spot
            // is ignored. The third click places handle 2 and adds the ellipse.
            if (ellipseCreationState == 1) {
                ellipseCreationState = 2;
            } else if (ellipseCreationState == 2) {
                const PointD f = n.screenShape.definingPoints[0];
                const auto first = primary.toData(f.x, f.y);
                if (first.first != dx || first.second != dy) ellipseCreationState = 3;
            } else {
                n.setHandlePoint(2, pt.x(), pt.y());
                deriveDragged(n, primary);
                ellipseList.addEllipse(n);
                ellipseCreationState = 0;
                // The host's handler still finds the new ellipse under its
                // key (SendEllipseInfo); the key is cleared after it, unless
                // the handler has begun the next ellipse.
                const std::string key = n.key;
                fire(EvEllipseCreated, {str(key)});
                if (ellipseCreationState == 0) creationEllipse.key.clear();
            }
            update();
        } else if (mouseOverEllipse && !mouseOverEllipseKey.empty() &&
                   ellipseList.findEllipse(mouseOverEllipseKey) == mouseOverEllipse) {
            dragStart_ = *mouseOverEllipse;
            ellipseBeingModified = mouseOverEllipse;
            // With no handle hovered, the whole ellipse moves, anchored in data coordinates; with
            // a handle hovered, that handle is dragged, anchored in pixels.
            if (mouseOverEllipse->hoveredHandle < 0) {
                ellipseDragMode = 2;
                anchorX_ = dx;
                anchorY_ = dy;
            } else {
                ellipseDragMode = 1;
                dragHandle_ = mouseOverEllipse->hoveredHandle;
                anchorX_ = pt.x();
                anchorY_ = pt.y();
            }
        }
        // Fires for every left press over a highlighted plot point, after any of the steps above.
        if (!highlightedPlotPointKey.empty()) fire(EvPlotPointLClicked, {str(highlightedPlotPointKey)});
        return;
    }
    if (e->button() == Qt::RightButton) {
        // A right press during line editing cancels it; the real line keeps its segment.
        if (graphLineEditState > 0) {
            graphLineEditState = 0;
            delete editLine;
            editLine = nullptr;
            editedLineKey.clear();
            update();
            return;
        }
        GraphLine* line = hoveredLineKey.empty() ? nullptr : graphLines.findLine(hoveredLineKey);
        // Starts editing a copy of the hovered modifiable line, keyed with "-mod" and with both
        // endpoints at the pointer. Until the next left press, moves drag both endpoints together.
        if (line && line->modifiable && havePrimary) {
            const Scale& primary = scaleArray.at(scaleArray.primaryIndex);
            const auto [dx, dy] = primary.toData(lastPointerX, lastPointerY);
            editedLineKey = line->key;
            hoveredLineKey.clear();
            delete editLine;
            editLine = new GraphLine(*line);
            editLine->key = line->key + "-mod";
            editLine->showEndPoints = true;
            editLine->segment = LineSegment(dx, dy, dx, dy);
            graphLineEditState = 1;
            return;
        }
        if (ellipseCreationState > 0) {
            CancelEllipseCreation();
            return;
        }
        // Shift is excluded here because a shift right-release opens the ellipse dialog instead.
        if (ellipseDragMode == 0 && hasItems() && dragRectZoomable && !(e->modifiers() & Qt::ShiftModifier)) {
            rubberBandActive = true;
            bandStart_ = bandEnd_ = pt;
            // A 1×1 frame so the first paint shows the band at the press point.
            rubberBand = QRect(pt, QSize(1, 1));
            update(dragFrame(rubberBand));
        }
    }
}

void CCurvexGraphCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        lButtonDown_ = false;
        // Ending a drag fires EvEllipseModified with the key read before the pointer is cleared.
        if (ellipseDragMode > 0 && ellipseBeingModified) {
            const std::string key = ellipseBeingModified->key;
            ellipseDragMode = 0;
            ellipseBeingModified = nullptr;
            fire(EvEllipseModified, {str(key)});
        }
        if (thresholdHot) fire(EvThresholdMoveDone);
        // EvLButtonUp fires on every left release, whatever else happened.
        fire(EvLButtonUp);
        return;
    }
    if (e->button() == Qt::RightButton) rightRelease(e);
}

void CCurvexGraphCtrl::rightRelease(QMouseEvent* e) {
    // Without items, neither the zoom nor the dialog is handled.
    if (!hasItems()) return;
    if (dragRectZoomable && rubberBandActive) {
        rubberBandActive = false;
        bandEnd_ = e->position().toPoint();
        // A band released at its start point gives no zoom, but it is still ended and repainted.
        if (bandStart_ != bandEnd_ && scaleArray.count() > 0) {
            if (scaleArray.primaryIndex < 0 || scaleArray.primaryIndex >= scaleArray.count())
                return;  // no exception may cross the event loop
            const Scale& s = scaleArray.at(scaleArray.primaryIndex);
            const QRect n = QRect(bandStart_, bandEnd_).normalized();
            const auto [x1, yTop] = s.toData(n.left(), n.top());
            const auto [x2, yBottom] = s.toData(n.right(), n.bottom());
            // Same order as the reset in mouseDoubleClickEvent: x from the band's left to its
            // right, then y from its bottom to its top.
            pendingZoom = {true, x1, x2, yBottom, yTop};
        }
        update();
    }
    // Any earlier dialog is closed first. The owner is created once and reused, and the dialog is
    // placed at the pointer, kept inside the draw area.
    if ((e->modifiers() & Qt::ShiftModifier) && ellipses) {
        closeEllipseDialog();
        if (!dialogOwner_) dialogOwner_ = new DialogOwner(*this);
        auto* d = new EllipseDialog(*dialogOwner_, this);
        d->setObjectName(QStringLiteral("210"));
        d->move(EllipseDialog::placeInside(QPoint(lastPointerX, lastPointerY), d->size(), lastDrawBounds));
        d->show();
        ellipseDialog = d;
    }
}

void CCurvexGraphCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    // Only a right double-click is handled here; other buttons go to QWidget's default handling.
    if (e->button() != Qt::RightButton) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    closeEllipseDialog();
    if (hasItems() && !(e->modifiers() & Qt::ShiftModifier) && scaleArray.count() > 0) {
        if (scaleArray.primaryIndex < 0 || scaleArray.primaryIndex >= scaleArray.count())
            return;  // no exception may cross the event loop
        const Scale& s = scaleArray.at(scaleArray.primaryIndex);
        // Resets the zoom to the primary scale's full range; the change is applied through
        // pendingZoom.
        pendingZoom = {true, s.minX, s.maxX, s.minY, s.maxY};
        update();
    }
}

}  // namespace curvex
