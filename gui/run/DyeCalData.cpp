// The data pages of the dye calibration wizard: the reads of one plate (or
// of its empty or filled wells) at one temperature, orientation and channel
// (or ratio of two channels), as a bar chart over the wells with a
// statistics line.
#include "gui/run/DyeCalWizard.h"

#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "core/RIP.h"
#include "gui/kit/GuiUtilities.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using LumMonConfig::CPR;

// Chart area of the data page. It holds no data of its own: painting and mouse movement go to the
// owning CDyeCalData, whose DrawPlot also records the plot bounds that Pointing later reads.
class DyeCalChart : public QWidget {
public:
    DyeCalChart(CDyeCalData* page, QWidget* parent) : QWidget(parent), page_(page) {
        kvui::setControlId(this, 21014);
        // Qt sends move events only while a button is held unless tracking is on, so without this
        // the well and value readouts would not follow the pointer.
        setMouseTracking(true);
        setMinimumHeight(160);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        page_->DrawPlot(p, rect());
    }
    void mouseMoveEvent(QMouseEvent* e) override { page_->Pointing(e->position().toPoint()); }

private:
    CDyeCalData* page_;
};

namespace {

// Formats one double with a printf pattern; snprintf cuts output longer than 63 characters short.
std::string format(const char* fmt, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, v);
    return buffer;
}

// Twelve columns per row are assumed: the row letter comes from well / 12 and the column from well
// % 12 + 1, so well 0 gives "A1" and well 13 gives "B2".
std::string wellLabel(int well) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%c%i", static_cast<char>('A' + well / 12), well % 12 + 1);
    return buffer;
}

// Succeeds only when the entry holds exactly four bytes and the single int reads back. On a size
// mismatch ReadInts is never called and out keeps its previous value.
bool readCount(CzvkFile& container, const std::string& name, int32_t& out) {
    return container.entrySize(name.c_str()) == 4 && container.ReadInts(name.c_str(), &out, 1);
}

// A spin control: its up arrow steps the list forward (a delta of -1).
QSpinBox* spin(QWidget* parent, int id, const std::function<void(int)>& step) {
    auto* s = kvui::withControlId(new QSpinBox(parent), id);
    // Only the change in value matters, not the value itself, so a wide range keeps both arrows
    // usable for a long time.
    s->setRange(-1000000, 1000000);
    s->setValue(0);
    s->setFixedWidth(18);
    s->setFrame(false);
    // Arrows only, as an up-down control.
    if (auto* edit = s->findChild<QLineEdit*>()) edit->hide();
    // Holds the previous value so that each change becomes a delta of old minus new; stepping up
    // from 0 to 1 gives -1. The shared pointer lets the copied lambda keep this state between
    // signals.
    auto last = std::make_shared<int>(0);
    QObject::connect(s, &QSpinBox::valueChanged, parent, [last, step](int v) {
        const int delta = *last - v;
        *last = v;
        if (delta != 0) step(delta);
    });
    return s;
}

}  // namespace

// Lays out the header, three read-only list boxes with spinners, the baselined check box, the
// chart with its vertical slider and horizontal scroll bar, and a bottom line with the statistics
// and the pointed-well readouts.
CDyeCalData::CDyeCalData(CDyeCalWizard* wizard) : WizardPage(kDialogId), wizard_(wizard) {
    auto* layout = new QVBoxLayout(this);
    header_ = kvui::withControlId(new QLabel(this), 1387);
    header_->setWordWrap(true);
    layout->addWidget(header_);
    auto* row = new QHBoxLayout;
    // Each list is a label, a read-only edit and a spinner. The edit's control id is passed to
    // Spin, which uses it to choose the list: 1366 for temperatures, 1367 for orientations,
    // anything else for channels.
    auto list = [this, row](const char* caption, int id, int spinId) {
        row->addWidget(new QLabel(caption, this));
        auto* edit = kvui::withControlId(new QLineEdit(this), id);
        edit->setReadOnly(true);
        edit->setFixedWidth(54);
        row->addWidget(edit);
        row->addWidget(spin(this, spinId, [this, id](int delta) { Spin(id, delta); }));
        row->addSpacing(8);
        return edit;
    };
    temperature_ = list("Temperature:", 1366, 1370);
    orientation_ = list("Orientation:", 1367, 1371);
    channel_ = list("Channel:", 1368, 1369);
    baselined_ = kvui::withControlId(new QCheckBox("Baselined Data", this), 1375);
    row->addWidget(baselined_);
    row->addStretch(1);
    layout->addLayout(row);
    auto* grid = new QGridLayout;
    chart_ = new DyeCalChart(this, this);
    // The slider sets how many wells past the first one are drawn, and the scroll bar sets the
    // first well. DrawPlot and Pointing both derive the visible range from these two values.
    slider_ = kvui::withControlId(new QSlider(Qt::Vertical, this), 21016);
    scroll_ = kvui::withControlId(new QScrollBar(Qt::Horizontal, this), 21015);
    grid->addWidget(chart_, 0, 0);
    grid->addWidget(slider_, 0, 1);
    grid->addWidget(scroll_, 1, 0);
    layout->addLayout(grid, 1);
    auto* bottom = new QHBoxLayout;
    stats_ = kvui::withControlId(new QLabel(this), 1376);
    well_ = kvui::withControlId(new QLabel(this), 21017);
    value_ = kvui::withControlId(new QLabel(this), 21018);
    bottom->addWidget(stats_, 1);
    bottom->addWidget(well_);
    bottom->addWidget(value_);
    layout->addLayout(bottom);
    QObject::connect(baselined_, &QCheckBox::clicked, this, [this] { OnBaselined(); });
    QObject::connect(slider_, &QSlider::sliderReleased, this, [this] { OnSliderEnd(); });
    // Clicks and keys change the value without a drag, so they apply at once; during a drag the
    // change waits for sliderReleased.
    QObject::connect(slider_, &QSlider::valueChanged, this, [this](int) {
        if (!slider_->isSliderDown()) OnSliderEnd();
    });
    QObject::connect(scroll_, &QScrollBar::valueChanged, this, [this](int) { chart_->update(); });
}

bool CDyeCalData::OnInitDialog() { return WizardPage::OnInitDialog(); }

bool CDyeCalData::OnSetActive() {
    header_->setText(QString::fromStdString(header));
    // Baselining is offered only on a page given both reference scans, and there it starts
    // checked.
    const bool references = !firstReference.empty() && !secondReference.empty();
    baselined_->setVisible(references);
    baselined_->setChecked(references);
    wizard_->SetWizardButtons(WizardSheet::kBack | WizardSheet::kNext);
    RIP(wizard_->context().ripPath).unlockAll();
    CzvkFile container;
    // An unreadable calibration file leaves the page unactivated with its lists unchanged.
    if (!container.open(wizard_->calFilePath().c_str(), DaziFile::kReadOnly | DaziFile::kMustExist)) return false;

    temperatures.clear();
    bool haveColours = false;
    int32_t count = 0;
    // A top-level "Colors" count is used first. Failing that, the first entry whose name contains
    // ":Colors" and holds a four-byte count is used.
    if (readCount(container, "Colors", count)) haveColours = true;
    for (int32_t i = 0; i < container.entryCount(); ++i) {
        char name[300];
        int32_t length = static_cast<int32_t>(sizeof name);
        if (!container.entryNameAt(i, name, length)) continue;
        // Forces termination in case the name filled the whole buffer.
        name[sizeof name - 1] = '\0';
        const std::string entry(name);
        if (!haveColours && entry.find(":Colors") != std::string::npos && readCount(container, entry, count))
            haveColours = true;
        // Temperatures come from entries named "<scan>:<temperature>:P" followed by 'R'. Both
        // orientations' scans are searched, and each temperature is kept once, in file order.
        for (const std::string& scan : {firstScan, secondScan}) {
            const std::string lead = scan + ":";
            if (entry.compare(0, lead.size(), lead) != 0) continue;
            char middle[300] = {0};
            char last = 0;
            if (std::sscanf(name + lead.size(), "%299[^:]:P%c", middle, &last) == 2 && last == 'R' &&
                std::find(temperatures.begin(), temperatures.end(), middle) == temperatures.end())
                temperatures.push_back(middle);
        }
    }
    container.close();
    // With no colour count anywhere, two channels are assumed; the count is then limited to
    // 0..CPR::kMaxColours.
    if (!haveColours) count = 2;
    count = std::clamp(count, 0, CPR::kMaxColours);
    channels.clear();
    // Single channels come first, then each ratio of a lower channel over a higher one. A count of
    // 3 gives "1", "2", "3", "1/2", "1/3", "2/3".
    for (int i = 1; i <= count; ++i) channels.push_back(std::to_string(i));
    for (int i = 1; i <= count; ++i)
        for (int j = i + 1; j <= count; ++j) channels.push_back(std::to_string(i) + "/" + std::to_string(j));
    orientations = {"0"};
    if (show180) orientations.push_back("180");
    // Each list restarts at its first item on every activation.
    temperatureIndex = channelIndex = orientationIndex = 0;
    showLists();
    if (!LoadData()) return false;
    chart_->update();
    return true;
}

void CDyeCalData::showLists() {
    // An index outside its list shows as an empty box rather than failing.
    auto shown = [](const std::vector<std::string>& items, int index) {
        return index >= 0 && index < int(items.size()) ? QString::fromStdString(items[size_t(index)]) : QString();
    };
    temperature_->setText(shown(temperatures, temperatureIndex));
    orientation_->setText(shown(orientations, orientationIndex));
    channel_->setText(shown(channels, channelIndex));
}

// Rebuilds values for the current temperature and orientation from the calibration file. On
// failure it returns false with values empty and loaded_ false, which makes DrawPlot show "No Data
// Present" and plotted return 0.
bool CDyeCalData::LoadData() {
    loaded_ = false;
    values.clear();
    maxima.clear();
    const std::string orientation =
        orientationIndex < int(orientations.size()) ? orientations[size_t(orientationIndex)] : "0";
    // Orientation "0" reads the first scan and "180" reads the second.
    const std::string scan = orientation == "0" ? firstScan : secondScan;
    const std::string t =
        temperatureIndex < int(temperatures.size()) ? temperatures[size_t(temperatureIndex)] : std::string();
    CzvkFile container;
    if (!container.open(wizard_->calFilePath().c_str(), DaziFile::kReadOnly | DaziFile::kMustExist)) return false;
    int32_t colours = 0, wells = 0;
    // Counts come from top-level entries first, then from entries prefixed with the scan and
    // temperature, such as "dye0:<t>:Colors".
    if (!readCount(container, "Colors", colours)) readCount(container, scan + ":" + t + ":Colors", colours);
    if (!readCount(container, "Wells", wells)) readCount(container, scan + ":" + t + ":Wells", wells);
    // Counts outside 1..kMaxColours and 1..kMaxWells are rejected, which also bounds the array
    // sizes below.
    if (colours < 1 || wells < 1 || colours > CPR::kMaxColours || wells > CPR::kMaxWells) {
        container.close();
        return false;
    }
    // These counts are stored on the wizard, where OnSliderEnd reads wells.
    wizard_->colours = colours;
    wizard_->wells = wells;
    const bool references = !firstReference.empty() && !secondReference.empty();
    const bool rotated = orientation == "180";
    CPR a, b;
    wizard_->ComposeScan(container, references ? "*" : "", t, a, rotated);
    const bool baseline = baselined_->isChecked();
    // With baselining, the levelled scan without references fills b, which is subtracted well by
    // well below.
    if (baseline) wizard_->ComposeScanLevelled(container, "", t, b, rotated);
    container.close();
    // A channel or well out of range reads as 0, so a short CPR is never indexed past its data.
    auto at = [](const CPR& r, int c, int w) {
        return c < r.colours() && w < r.wells() ? double(r.value(c, w)) : 0.0;
    };
    values.assign(size_t(colours), std::vector<double>(size_t(wells), 0.0));
    maxima.assign(size_t(colours), 0.0);
    for (int w = 0; w < wells; ++w) {
        // A negative first-channel value marks the whole well as missing; every channel then
        // becomes base - base, i.e. 0.
        const bool missing = at(a, 0, w) < 0;
        for (int c = 0; c < colours; ++c) {
            const double base = baseline ? at(b, c, w) : 0.0;
            double v = (missing ? base : at(a, c, w)) - base;
            // Negative differences are clipped, so with baselining a well reading 120 over a
            // baseline of 150 plots as 0.
            if (v < 0) v = 0;
            values[size_t(c)][size_t(w)] = v;
            maxima[size_t(c)] = std::max(maxima[size_t(c)], v);
        }
    }
    // Signals are blocked so that OnSliderEnd does not run against a half-set range. The slider
    // starts at wells - 1 so every well shows: 96 wells give slider 95, wells 0..95 and a scroll
    // range of 0..0.
    slider_->blockSignals(true);
    slider_->setRange(3, wells - 1);
    slider_->setValue(wells - 1);
    slider_->blockSignals(false);
    scroll_->blockSignals(true);
    // The scroll maximum keeps the last visible well on the plate. With 96 wells and the slider at
    // 23, 24 bars show and the first bar may be as far as well 72.
    scroll_->setRange(0, std::max(0, wells - slider_->value() - 1));
    scroll_->setValue(0);
    scroll_->setSingleStep(1);
    scroll_->setPageStep(std::max(1, slider_->value()));
    scroll_->blockSignals(false);
    loaded_ = true;
    stats_->setText(QString::fromStdString(statistics()));
    return true;
}

// Steps the chosen list cyclically and reloads. A delta below 1 moves forward and anything else
// moves back, so with three items, going back from 0 lands on 2. An empty list is left alone.
void CDyeCalData::Spin(int listId, int delta) {
    std::vector<std::string>* items = listId == 1366 ? &temperatures : listId == 1367 ? &orientations : &channels;
    int* index = listId == 1366 ? &temperatureIndex : listId == 1367 ? &orientationIndex : &channelIndex;
    const int n = static_cast<int>(items->size());
    if (n == 0) return;
    *index = delta < 1 ? (*index + 1) % n : (*index - 1 + n) % n;
    showLists();
    // A failed load is not reported here; the chart then shows no data.
    LoadData();
    chart_->update();
}

// Baselining changes the values themselves, so the data is reloaded rather than only repainted.
void CDyeCalData::OnBaselined() {
    LoadData();
    chart_->update();
}

// Uses the well count that LoadData stored on the wizard. Narrowing the range can move the scroll
// value, which repaints through the scroll bar's own signal.
void CDyeCalData::OnSliderEnd() {
    scroll_->setRange(0, std::max(0, wizard_->wells - slider_->value() - 1));
    scroll_->setPageStep(std::max(1, slider_->value()));
    chart_->update();
}

// Returns the bar value of one well under the current channel choice. A ratio item "i/j" divides
// channel i by channel j (both 1-based) and gives a fixed 10.0 when channel j is 0 or below; a
// single item reads that channel directly. A channel or well out of range gives 0.
double CDyeCalData::plotted(int well) const {
    if (!loaded_ || channels.empty()) return 0.0;
    // channelIndex is clamped to the last item, so a stale index still picks a channel.
    const std::string& item = channels[size_t(std::min<int>(channelIndex, int(channels.size()) - 1))];
    int first = 0, second = 0;
    auto value = [this, well](int c) {
        return c >= 1 && c <= int(values.size()) && well >= 0 && well < int(values[size_t(c - 1)].size())
                   ? values[size_t(c - 1)][size_t(well)]
                   : 0.0;
    };
    if (std::sscanf(item.c_str(), "%d/%d", &first, &second) == 2) {
        const double below = value(second);
        return below > 0 ? value(first) / below : 10.0;
    }
    return value(std::atoi(item.c_str()));
}

// Summarises every well, not just the visible ones, for the current channel choice. MAX/MIN is
// printed only when the minimum is above 0, which avoids a division by zero.
std::string CDyeCalData::statistics() const {
    const int n = values.empty() ? 0 : static_cast<int>(values[0].size());
    double sum = 0, max = 0, min = 100.0;
    for (int w = 0; w < n; ++w) {
        const double v = plotted(w);
        sum += v;
        max = std::max(max, v);
        min = std::min(min, v);
    }
    const double avg = n > 0 ? sum / n : 0.0;
    char buffer[160];
    if (min > 0)
        std::snprintf(buffer, sizeof buffer, "AVG=%7.3lf  MAX=%7.3lf  MIN=%7.3lf  MAX/MIN=%7.3lf", avg, max, min,
                      max / min);
    else
        std::snprintf(buffer, sizeof buffer, "AVG=%7.3lf MAX=%7.3lf MIN=%7.3lf MAX/MIN=_______", avg, max, min);
    return buffer;
}

// Paints the chart into area and stores plotLeft, plotRight, plotTop and plotBottom for Pointing.
void CDyeCalData::DrawPlot(QPainter& painter, const QRect& area) {
    painter.fillRect(area, QColor(0, 0, 255));
    QFont font("System");
    font.setPointSize(8);
    painter.setFont(font);
    if (!loaded_ || values.empty()) {
        painter.setPen(Qt::white);
        painter.drawText(area, Qt::AlignCenter, "No Data Present");
        return;
    }
    stats_->setText(QString::fromStdString(statistics()));
    const int w = area.width(), h = area.height();
    // The margins are 10% on the left for tick labels, 5% on the right and top, and 15% at the
    // bottom for well numbers. A 400-pixel-wide area gives plotLeft 40 and plotRight 380 past
    // area.left().
    plotLeft = area.left() + w * 10 / 100;
    plotRight = area.left() + w * 95 / 100;
    plotTop = area.top() + h * 5 / 100;
    plotBottom = area.top() + h * 85 / 100;
    const int wells = static_cast<int>(values[0].size());
    double largest = 0;
    // The scale uses the largest value over all wells, so bar heights stay comparable while
    // scrolling.
    for (int k = 0; k < wells; ++k) largest = std::max(largest, plotted(k));
    const int first = scroll_->value();
    const int last = std::min(wells - 1, first + slider_->value());
    const int shown = std::max(1, last - first + 1);
    // With 340 pixels and 24 visible wells, each bar gets about 14.2 pixels; bars are never
    // narrower than one pixel.
    const double barWidth = double(plotRight - plotLeft) / shown;
    const int height = plotBottom - plotTop;
    for (int k = first; k <= last; ++k) {
        const double v = plotted(k);
        const int barHeight = largest > 0 ? int(v / largest * height + 0.5) : 0;
        const QRect bar(int(plotLeft + (k - first) * barWidth), plotBottom - barHeight, std::max(1, int(barWidth)),
                        barHeight);
        painter.fillRect(bar, QColor(0, 255, 0));
        // Outlines are drawn only on bars wider than 6 pixels, and well labels only where a bar is
        // over 25 pixels wide and 15 high.
        if (barWidth > 6) {
            painter.setPen(Qt::black);
            painter.drawRect(bar.adjusted(0, 0, -1, -1));
        }
        if (barWidth > 25 && barHeight > 15) {
            painter.setPen(Qt::black);
            painter.drawText(bar, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(wellLabel(k)));
        }
    }
    painter.setPen(Qt::white);
    painter.drawLine(plotLeft, plotTop, plotLeft, plotBottom);
    painter.drawLine(plotLeft, plotBottom, plotRight, plotBottom);
    // Five ticks mark 0, 1/4, 1/2, 3/4 and all of largest, with two decimals below 10 and one
    // decimal above.
    const char* fmt = largest < 10 ? "%.2lf" : "%.1lf";
    for (int i = 0; i <= 4; ++i) {
        const int y = plotBottom - height * i / 4;
        painter.drawLine(plotLeft - 4, y, plotLeft, y);
        painter.drawText(QRect(area.left(), y - 8, plotLeft - area.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(format(fmt, largest * i / 4.0)));
    }
    // Well numbers under the axis, as many as fit.
    const int every = std::max(1, int(24 / std::max(1.0, barWidth)));
    // Labels end up about 24 pixels apart: bars 3.5 pixels wide give every = 6. Numbers are shown
    // 1-based.
    for (int k = first; k <= last; k += every) {
        char number[16];
        std::snprintf(number, sizeof number, "%2i", k + 1);
        painter.drawText(QRect(int(plotLeft + (k - first) * barWidth), plotBottom + 2, std::max(24, int(barWidth)), 14),
                         Qt::AlignLeft | Qt::AlignTop, number);
    }
}

// Shows the label and value of the well under the pointer, ignoring points left or right of the
// plot. It rebuilds the visible range and bar width the way DrawPlot does and uses the bounds from
// the last paint, so the mapping matches the screen.
void CDyeCalData::Pointing(const QPoint& at) {
    if (!loaded_ || values.empty() || at.x() < plotLeft || at.x() >= plotRight) return;
    const int wells = static_cast<int>(values[0].size());
    const int first = scroll_->value();
    const int last = std::min(wells - 1, first + slider_->value());
    const double barWidth = double(plotRight - plotLeft) / std::max(1, last - first + 1);
    // With plotLeft 40, bars 14.2 wide and first 10, x = 100 maps to well 10 + int(60 / 14.2) =
    // 14, shown as "B3".
    const int well = first + int((at.x() - plotLeft) / barWidth);
    if (well < first || well > last) return;
    well_->setText(QString::fromStdString(wellLabel(well)));
    value_->setText(QString::fromStdString(format("%.3f", plotted(well))));
}

// A link of -1 keeps the sheet's default order. Other links are logical page numbers, which
// pageIndex shifts when the intro page has been removed.
int CDyeCalData::OnWizardBack() { return backPage != -1 ? wizard_->pageIndex(backPage) : WizardSheet::kDefaultPage; }

int CDyeCalData::OnWizardNext() { return nextPage != -1 ? wizard_->pageIndex(nextPage) : WizardSheet::kDefaultPage; }

// Cancelling goes ahead unless the user answers No.
bool CDyeCalData::OnQueryCancel() {
    return MessageBoxType(kvui::MB_YESNO, "%s", dyecal::kCancelCalibration) != kvui::IDNO;
}
