// CColorPicker: the analysis window's small colour chooser (control 1410): a
// panel of swatches, four to a row, laid over the pane where the window
// shows it. Clicking a swatch reports its index through `onPicked`; the
// window hides the panel itself. Colours are 0x00BBGGRR.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class CColorPicker : public QWidget {
public:
    static constexpr int kColumns = 4;
    static constexpr int kSwatch = 14;  // pixels, with a 2-pixel gap

    explicit CColorPicker(QWidget* parent = nullptr);

    // n swatches, the new ones black; the panel takes their size.
    void SetColorCount(int n);
    int GetColorCount() const { return int(colours_.size()); }
    // Colour i; indexes outside the swatches are ignored (0 answered).
    void SetColor(int i, uint32_t bgr);
    uint32_t GetColor(int i) const;
    // The swatch under a point of the panel, -1 for none.
    int SwatchAt(const QPoint& p) const;
    // As a click on swatch i.
    void Pick(int i);

    std::function<void(int index)> onPicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect swatchRect(int i) const;
    std::vector<uint32_t> colours_;
};
