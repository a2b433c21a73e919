// The diagnostics window's graph: one plot of a one-dimensional array
// (element k drawn at x = k) over two axes, with major divisions, axis
// number formats, a caption line and one draggable cursor.
//
// Plot look: a line (colour "line"), optional point marks (colour "point")
// and an optional fill down to the bottom of the plot area (colour "fill").
//
// Axis number formats (the graph's own small syntax):
//   [*factor] [pattern] ["literal"]
//   factor   multiplies the value first ("*.001" turns mA into A);
//   pattern  "k": engineering form with an SI prefix (25 mA -> "25m");
//            ".0E" / "0.00E": scientific with that many decimals ("1.5E+03");
//            "0.00" / "#.##": fixed with that many decimals;
//            empty: up to four significant digits;
//   literal  text in double quotes, appended ("A").
// So the ampere format *.001k"A" shows 25 (mA) as 25mA.
//
// The cursor moves with the mouse (press and drag in the plot area); each
// move reports the cursor's x and the plotted value there through onCursor.
// Moving it from code (moveCursor) reports nothing.
//
// Long arrays are drawn one pixel column at a time (the smallest and largest
// value of the elements that fall in it), so a redraw costs about the width
// of the widget plus one pass over the data.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace fieldcheck {

// One axis value as text in the format syntax above.
std::string formatAxisValue(double value, const std::string& format);

struct PlotAxis {
    double min = 0.0;
    double max = 10.0;
    bool autoScale = false;  // rescale to the data on every new array
    int majorDivisions = 5;
    int minorDivisions = 0;  // minor ticks between two major ones
    std::string format;      // see formatAxisValue
};

class PlotWidget : public QWidget {
public:
    explicit PlotWidget(QWidget* parent = nullptr);

    PlotAxis& xAxis() { return x_; }
    PlotAxis& yAxis() { return y_; }
    const PlotAxis& xAxis() const { return x_; }
    const PlotAxis& yAxis() const { return y_; }
    void setXRange(double min, double max);
    void setYRange(double min, double max);
    // Fits the axis to the data now (the x axis to 0 .. count - 1).
    void rescaleX();
    void rescaleY();

    void setGraphColour(const QColor& c);
    QColor graphColour() const { return graph_; }
    void setLineColour(const QColor& c) { line_ = c; }
    void setPointColour(const QColor& c) { point_ = c; }
    void setFillColour(const QColor& c) { fill_ = c; }
    QColor lineColour() const { return line_; }
    QColor pointColour() const { return point_; }
    QColor fillColour() const { return fill_; }
    void setPointsVisible(bool on) { points_ = on; }
    void setFillVisible(bool on) { fillOn_ = on; }
    bool pointsVisible() const { return points_; }
    bool fillVisible() const { return fillOn_; }

    // The plotted array (copied).
    void plot(const float* data, int count);
    void plot(const std::vector<double>& data);
    void clearData();
    const std::vector<double>& data() const { return data_; }

    void setCaption(const std::string& text);
    const std::string& caption() const { return caption_; }

    void moveCursor(double x, double y);
    double cursorX() const { return cx_; }
    double cursorY() const { return cy_; }
    // The value plotted at x (the element nearest to it); 0 when x is
    // outside the data.
    double valueAt(double x) const;
    std::function<void(double x, double y)> onCursor;

    // Paints at once (update() only schedules it).
    void redraw();
    // Draws the graph into `painter` within `area` (also used by paintEvent).
    void render(QPainter& painter, const QRect& area) const;
    // The plot area within a widget of this size (axes and captions around).
    QRect plotArea(const QRect& area) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragTo(int px);

    PlotAxis x_;
    PlotAxis y_;
    QColor graph_{192, 223, 192};
    QColor line_{128, 255, 255};
    QColor point_{0, 0, 255};
    QColor fill_{128, 255, 255};
    bool points_ = true;
    bool fillOn_ = false;
    std::vector<double> data_;
    std::string caption_;
    double cx_ = 1.0;
    double cy_ = 1.0;
    bool dragging_ = false;
};

}  // namespace fieldcheck
