/*
 * Builds and runs the gradient window. Two sliders and two number fields set a minimum and a
 * maximum temperature, a combo box picks a 48- or 96-well layout, and a plate control shows the
 * computed temperature of each row or column as well colours. Create lays out the controls in
 * dialog units below the menu bar and then calls OnInitDialog, which applies the defaults through
 * SetPlateMode, SetMinTemp and SetMaxTemp. Those setters keep the minimum below the maximum and
 * within the allowed span, update both fields and both sliders, and call UpdateGradient, which
 * keeps lastTemps_ for the copy command. paintEvent draws a labelled scale between the sliders and
 * an etched separator under the plate label.
 */
#include "tools/slopewise/SlopewiseDlg.h"

#include "core/CLocale.h"
#include "tools/slopewise/NumberEdit.h"
#include "tools/slopewise/SlopewiseApp.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"
#include "ui/qt/DialogUnits.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace kvsw {

namespace {

// The gradient coefficients: G the constant term, F the factor of the mid
// temperature, E the factor of the span; rows from the top, columns from
// the left.
const double kRowG[8] = {0.49962919, 0.42791308, 0.29352137, 0.11169696,
                         -0.10922627, -0.29376095, -0.43064665, -0.49908879};
const double kRowF[8] = {5.6e-07, 0.00016036, 0.00025027, 0.0002345,
                         0.00020644, 0.00018448, 0.00015536, -1.658e-05};
const double kRowE[8] = {1.259e-05, -0.00029705, -0.00039544, -0.00046617,
                         -0.00049856, -0.00046718, -0.00027882, 2.578e-05};

const double kColumnG[12] = {-0.5, -0.47, -0.41, -0.33, -0.22, -0.07, 0.1, 0.24, 0.35, 0.42, 0.48, 0.5};
const double kColumnF[12] = {-9.77e-08, -4.491e-07, -2.16e-08, 1.358e-07, 2.1303e-06, 2.4185e-06,
                             2.3609e-06, 2.9247e-06, 1.6347e-06, 2.3474e-06, 1.0734e-06, 2.011e-07};
const double kColumnE[12] = {-5.29e-08, -6.673e-07, -1.5895e-06, -4.5947e-06, -8.2636e-06, -1.15962e-05,
                             -1.27778e-05, -1.35326e-05, -8.8425e-06, -6.6419e-06, -3.7492e-06, -4.864e-07};

// Each output is mid + span·(span·E + mid·F + G), so G places the point as a fraction of the span
// around the mid temperature. Example: kRowG[0] with min 30 and max 54 gives mid 42 and span 24.
// The inner term is 0.49962919 + 0.00030216 + 0.00002352 ≈ 0.499955. That makes t ≈ 53.9989, which
// becomes 540 tenths and so 54.0.
void gradient(double minTemp, double maxTemp, const double* G, const double* F, const double* E, int n,
              std::vector<double>& out) {
    const double mid = (minTemp + maxTemp) * 0.5;
    const double span = maxTemp - minTemp;
    out.resize(std::size_t(n));
    for (int k = 0; k < n; ++k) {
        const double t = mid + span * (span * E[k] + mid * F[k] + G[k]);
        // Rounded to tenths through a 32-bit integer: half up for positive
        // temperatures (held to the integer's range, so that no input can
        // make the conversion undefined).
        const double tenths = std::clamp(std::trunc(t * 10 + 0.5), double(INT32_MIN), double(INT32_MAX));
        out[std::size_t(k)] = double(int32_t(tenths)) * 0.1;
    }
}


// Appends v as four bytes, least significant first; 0x00010000 gives the bytes 00 00 01 00.
void putLong(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// A field value as a whole temperature: held to the 32-bit range first, as
// twenty typed digits or a pasted 1E300 are valid texts.
int fieldTemperature(double v) {
    v = std::clamp(v, double(INT32_MIN), double(INT32_MAX));
    // Rounds half up for positive values: 35.5 gives 36 and 35.4 gives 35, while -2.7 gives
    // trunc(-2.2) = -2.
    return int(std::trunc(v + 0.5));
}

}  // namespace

// A 32×32 icon: a black-outlined rectangle filled with a horizontal ramp using the same end
// triples as startColour_ and endColour_, with four small circles in a row across it.
QIcon slopewiseIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QLinearGradient ramp(0, 0, 32, 0);
    ramp.setColorAt(0, QColor(0, 255, 255));
    ramp.setColorAt(1, QColor(255, 0, 0));
    p.setPen(Qt::black);
    p.setBrush(ramp);
    p.drawRect(1, 5, 29, 21);
    for (int i = 0; i < 4; ++i) p.drawEllipse(QPoint(6 + 7 * i, 15), 2, 2);
    p.end();
    return QIcon(pm);
}

// ------------------------------------------------------------ the gradient

void CSlopewiseDlg::ComputeRowGradient(double minTemp, double maxTemp, std::vector<double>& out) {
    gradient(minTemp, maxTemp, kRowG, kRowF, kRowE, 8, out);
}

void CSlopewiseDlg::ComputeColumnGradient(double minTemp, double maxTemp, std::vector<double>& out) {
    gradient(minTemp, maxTemp, kColumnG, kColumnF, kColumnE, 12, out);
}

// Joins the temperatures with single spaces at one decimal each; for example {54.0, 50.3} gives
// "54.0 50.3", and an empty vector gives an empty string.
std::string CSlopewiseDlg::TempsText(const std::vector<double>& temps) {
    kvcore::CLocaleScope c;
    std::string text;
    char buf[64];
    for (std::size_t i = 0; i < temps.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%3.1f", temps[i]);
        if (i) text += ' ';
        text += buf;
    }
    return text;
}

// ------------------------------------------------------------- the window

CSlopewiseDlg::CSlopewiseDlg(bool start48, QWidget* parent) : kvui::Dialog(parent), start48_(start48) {
    // Only window settings are made here; the controls come from Create, which DoModal calls.
    setWindowTitle(QStringLiteral("slopewise"));
    // A title bar with system menu, minimize and close buttons, but no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    kvui::setControlId(this, IDD_SLOPEWISE_DIALOG);
    // The dialog font (kvui::dialogFont).
    setFont(kvui::dialogFont());
}

// The fields' callbacks capture this; they are cleared so that a focus-out raised while the child
// widgets are destroyed after this body cannot reach a dialog already being torn down.
CSlopewiseDlg::~CSlopewiseDlg() {
    if (minEdit_) minEdit_->onKillFocus = nullptr;
    if (maxEdit_) maxEdit_->onKillFocus = nullptr;
}

// Scales a dialog-unit rectangle to pixels with the base units Create measured, then moves it down
// by clientTop_, the menu bar's height, so layout coordinates count from the top of the client
// area.
QRect CSlopewiseDlg::dlu(int x, int y, int w, int h) const {
    return kvui::DialogUnits(QSize(baseX_, baseY_)).rect(x, y, w, h).translated(0, clientTop_);
}

// The byte record the plate control is created from: 32-bit fields in putLong's byte order,
// interleaved with single-byte flags. Its extent is taken from the same dlu(13, 106, 360, 255)
// rectangle that Create passes to the control.
std::string CSlopewiseDlg::plateRecord() const {
    const QRect r = dlu(13, 106, 360, 255);
    // A reported DPI of 0 is raised to 1, so the divisions below never divide by zero.
    const int dpiX = std::max(1, logicalDpiX()), dpiY = std::max(1, logicalDpiY());
    std::string s;
    putLong(s, 0);           // the record's prefix
    putLong(s, 0x00010000);  // version 1.0
    // Pixels are converted to hundredths of a millimetre with rounding; at 96 dpi a width of 600
    // gives (1524000 + 48) / 96 = 15875.
    putLong(s, uint32_t((int64_t(r.width()) * 2540 + dpiX / 2) / dpiX));   // extent, HIMETRIC
    putLong(s, uint32_t((int64_t(r.height()) * 2540 + dpiY / 2) / dpiY));
    putLong(s, 0);   // stock properties
    putLong(s, 8);   // rows
    putLong(s, 12);  // columns
    // highlightMouseOverWell, drawBorder, drawLabels, drawTipText, handleSelections
    s.append(5, '\x01');
    putLong(s, 0x00000000);  // foreColor
    putLong(s, 0x00FFAAAA);  // backColor: red 170, green 170, blue 255
    putLong(s, 0x00FFFFFF);  // labelBackColor: white
    s.push_back('\0');       // ShowRowTemperatures
    s.push_back('\x01');     // ShowColumnTemperatures
    return s;
}

// Returns true at once once built. The base units are read first because every dlu call depends on
// them.
bool CSlopewiseDlg::Create() {
    if (created_) return true;
    const QSize base = kvui::dialogBaseUnits();
    baseX_ = base.width();
    baseY_ = base.height();

    // Menu 130 above the client area.
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    commands().add(ID_COPY_TEMPS, QStringLiteral("Copy Temps to Clipboard"), [this] { OnCopyTemps(); });
    // The dialog has no handler of its own for About: the application's.
    commands().add(ID_APP_ABOUT, QStringLiteral("About..."), [this] { CSlopewiseApp::OnAppAbout(this); });
    commands().addMenu(menuBar_, QStringLiteral("Edit"), {ID_COPY_TEMPS});
    commands().addMenu(menuBar_, QStringLiteral("Help"), {ID_APP_ABOUT});
    // clientTop_ must be set before the next dlu call, because dlu adds it to every rectangle; any
    // rectangle computed earlier would sit under the menu bar.
    clientTop_ = menuBar_->sizeHint().height();
    const QRect client = dlu(0, 0, 388, 370);
    menuBar_->setGeometry(0, 0, client.width(), clientTop_);
    setFixedSize(client.width(), client.height() + clientTop_);

    auto label = [this](const char* text, const QRect& r) {
        auto* l = kvui::withControlId(new QLabel(QString::fromLatin1(text), this), -1);
        l->setGeometry(r);
        return l;
    };
    // Each slider reports user actions through sliderAction before its value changes, and reports
    // a release as SB_ENDSCROLL, which applies the current value again.
    auto slider = [this](int id, const QRect& r) {
        auto* s = kvui::withControlId(new QSlider(Qt::Horizontal, this), id);
        s->setGeometry(r);
        s->setTickPosition(QSlider::NoTicks);
        connect(s, &QAbstractSlider::actionTriggered, this, [this, s](int action) { sliderAction(s, action); });
        connect(s, &QAbstractSlider::sliderReleased, this, [this, s] { OnHScroll(SB_ENDSCROLL, 0, s); });
        return s;
    };
    auto edit = [this](int id, const QRect& r) {
        auto* e = kvui::withControlId(new CNumberEdit(this), id);
        e->setGeometry(r);
        return e;
    };

    plateLabel_ = label("Plate:", dlu(4, 7, 34, 11));
    combo_ = kvui::withControlId(new QComboBox(this), IDC_PLATE);
    combo_->addItem(QStringLiteral("48 wells"));
    combo_->addItem(QStringLiteral("96 wells"));
    const QRect comboRect = dlu(41, 5, 107, 46);
    // Only the position and width come from the dialog rectangle; the height is the combo box's
    // own size hint, not the rectangle's 46 units.
    combo_->setGeometry(comboRect.x(), comboRect.y(), comboRect.width(), combo_->sizeHint().height());
    // Only the user's choices reach OnSelchangePlate, because SetPlateMode blocks this signal
    // while it sets the index itself.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this] { OnSelchangePlate(); });
    label("Min Temp:", dlu(41, 43, 42, 10));
    minSlider_ = slider(IDC_MIN_SLIDER, dlu(87, 40, 213, 15));
    minEdit_ = edit(IDC_MIN_TEMP, dlu(307, 41, 35, 13));
    label("Max Temp:", dlu(41, 81, 42, 10));
    maxSlider_ = slider(IDC_MAX_SLIDER, dlu(87, 78, 213, 15));
    maxEdit_ = edit(IDC_MAX_TEMP, dlu(307, 80, 35, 13));
    // These callbacks are what apply a typed temperature; Enter in a field reaches them by moving
    // the focus to this dialog.
    minEdit_->onKillFocus = [this] { OnKillfocusMinTemp(); };
    maxEdit_->onKillFocus = [this] { OnKillfocusMaxTemp(); };

    // If the plate control cannot be made, Create returns false and DoModal returns -1 without
    // showing the window.
    if (!plate_.Create(this, dlu(13, 106, 360, 255), plateRecord())) return false;
    kvui::setControlId(plate_.widget(), IDC_WELLMAPCTRL1);
    created_ = true;
    // OnInitDialog uses every control, so it runs only after all of them exist, and its result
    // becomes Create's.
    return OnInitDialog();
}

int CSlopewiseDlg::DoModal() {
    if (!Create()) return -1;
    return execModal();
}

bool CSlopewiseDlg::OnInitDialog() {
    icon_ = slopewiseIcon();
    setWindowIcon(icon_);
    for (QSlider* s : {minSlider_, maxSlider_}) {
        // Slider positions 0 to 75 stand for temperatures 30 to 105, since every setter writes
        // temperature − 30; one page is 15 degrees.
        s->setRange(0, 75);
        s->setPageStep(15);
        s->setSingleStep(1);
        s->setTickPosition(QSlider::NoTicks);
    }
    startColour_[0] = 0, startColour_[1] = 255, startColour_[2] = 255;
    endColour_[0] = 255, endColour_[1] = 0, endColour_[2] = 0;
    plate_.SethandleSelections(false);
    plate_.SethighlightMouseOverWell(false);
    plateRect96_ = plate_.widget()->geometry();
    // The 48-well layout keeps the plate's height and trims 16.5% of its width from each side; a
    // width of 600 gives narrow = 99 and leaves 402.
    const int narrow = int(std::trunc(plateRect96_.width() * 0.165));
    plateRect48_ = plateRect96_.adjusted(narrow, 0, -narrow, 0);
    const QRect l = plateLabel_->geometry();
    separatorY_ = l.y() + l.height() + 15;
    // The defaults are 35 to 51 for 48 wells and 30 to 54 for 96 wells, each applied through the
    // setters so that fields, sliders and plate agree.
    if (start48_) {
        SetPlateMode(0);
        SetMinTemp(35);
        SetMaxTemp(51);
    } else {
        SetPlateMode(1);
        SetMinTemp(30);
        SetMaxTemp(54);
    }
    return true;
}

// ------------------------------------------------------------ temperatures

void CSlopewiseDlg::UpdateGradient(int minTemp, int maxTemp) {
    double lo[3], hi[3];
    // Each colour endpoint is the temperature's place on the 30-to-105 scale, (t − 30)/75. lo and
    // hi are the colours of the current minimum and maximum. Example: max 54 with start
    // (0,255,255) and end (255,0,0) gives qMax 0.32 and hi = (81.6, 173.4, 173.4).
    const double qMin = (minTemp - 30) * 0.013333333333333334;
    const double qMax = (maxTemp - 30) * 0.013333333333333334;
    for (int ch = 0; ch < 3; ++ch) {
        lo[ch] = startColour_[ch] + qMin * (endColour_[ch] - startColour_[ch]);
        hi[ch] = startColour_[ch] + qMax * (endColour_[ch] - startColour_[ch]);
    }
    auto colour = [&](double h) {
        int c[3];
        // Blends lo to hi at h in 0..1, rounds each channel half up, and packs channel 0 into the
        // lowest byte.
        for (int ch = 0; ch < 3; ++ch) c[ch] = int(std::trunc(lo[ch] + h * (hi[ch] - lo[ch]) + 0.5));
        return uint32_t(c[0] + 256 * c[1] + 65536 * c[2]);
    };
    std::vector<double> temps;
    // 96 wells: the eight wells of column c (index c + 12·r) share one colour blended at c/11,
    // from lo at column 0 to hi at column 11.
    if (plateMode_ != 0) {
        ComputeColumnGradient(minTemp, maxTemp, temps);
        for (int c = 0; c < 12; ++c) {
            plate_.SetcolumnTemperature(c, temps[std::size_t(c)]);
            const uint32_t col = colour(c * 0.09090909090909091);
            for (int r = 0; r < 8; ++r) plate_.SetWellColor(c + 12 * r, col);
        }
    } else {
        // 48 wells: the loop k colours wells 42 − 6k to 47 − 6k, so k = 0 colours wells 42 to 47
        // and k = 7 colours wells 0 to 5, blended at k/7.
        ComputeRowGradient(minTemp, maxTemp, temps);
        for (int k = 0; k < 8; ++k) {
            plate_.SetrowTemperature(k, temps[std::size_t(k)]);
            // Row k's temperature is shown on plate row k, counted from the
            // top; the ramp runs from the bottom row (the minimum) up.
            const uint32_t col = colour(k * 0.14285714285714285);
            for (int w = 42 - 6 * k; w <= 47 - 6 * k; ++w) plate_.SetWellColor(w, col);
        }
    }
    // lastTemps_ is what the copy command puts on the clipboard, so it always matches the layout
    // last drawn.
    lastTemps_ = std::move(temps);
    if (QWidget* w = plate_.widget()) w->repaint();
}

// The early return compares the request before clamping. After clamping, the maximum is pushed to
// at least a + 1 and at most a + largestSpan(). Example: if largestSpan() is 16 and the maximum is
// 51, SetMinTemp(30) moves the maximum to 46. Setting a slider's value emits no actionTriggered,
// so these writes do not re-enter OnHScroll.
void CSlopewiseDlg::SetMinTemp(int a) {
    if (a == minTemp_) return;
    a = std::clamp(a, lowestMin(), highestMin());
    if (!(maxTemp_ > a)) maxTemp_ = a + 1;
    if (maxTemp_ - a > largestSpan()) maxTemp_ = a + largestSpan();
    minEdit_->SetValue(a, true);
    minSlider_->setValue(a - 30);
    minTemp_ = a;
    maxEdit_->SetValue(maxTemp_, true);
    maxSlider_->setValue(maxTemp_ - 30);
    UpdateGradient(minTemp_, maxTemp_);
}

// Mirrors SetMinTemp: the minimum is pulled down to at most a − 1 and up to no more than
// largestSpan() below a.
void CSlopewiseDlg::SetMaxTemp(int a) {
    if (a == maxTemp_) return;
    a = std::clamp(a, lowestMax(), highestMax());
    if (!(minTemp_ < a)) minTemp_ = a - 1;
    if (a - minTemp_ > largestSpan()) minTemp_ = a - largestSpan();
    maxEdit_->SetValue(a, true);
    maxSlider_->setValue(a - 30);
    maxTemp_ = a;
    minEdit_->SetValue(minTemp_, true);
    minSlider_->setValue(minTemp_ - 30);
    UpdateGradient(minTemp_, maxTemp_);
}

// The layout switch itself computes no gradient; corrections made through the setters redraw it,
// and OnSelchangePlate calls UpdateGradient afterwards.
void CSlopewiseDlg::SetPlateMode(int m) {
    plateMode_ = m;
    QWidget* w = plate_.widget();
    {
        // A selection set here is no selection change of the user's.
        const QSignalBlocker quiet(combo_);
        combo_->setCurrentIndex(m != 0 ? 1 : 0);
    }
    if (m != 0) {
        w->setGeometry(plateRect96_);
        plate_.Setrows(8);
        plate_.Setcolumns(12);
        plate_.SetShowRowTemperatures(false);
        plate_.SetShowColumnTemperatures(true);
    } else {
        w->setGeometry(plateRect48_);
        plate_.Setrows(8);
        plate_.Setcolumns(6);
        plate_.SetShowRowTemperatures(true);
        plate_.SetShowColumnTemperatures(false);
        if (minTemp_ < 35) SetMinTemp(35);
        if (maxTemp_ > 99) SetMaxTemp(99);
        if (maxTemp_ - minTemp_ > 16) SetMaxTemp(minTemp_ + 16);
    }
    w->repaint();
}

// ----------------------------------------------------------- notifications

void CSlopewiseDlg::OnSelchangePlate() {
    const int i = combo_->currentIndex();
    // An index of −1, as from an emptied combo box, changes no layout but still redraws the
    // gradient.
    if (i == 0 || i == 1) SetPlateMode(i);
    UpdateGradient(minTemp_, maxTemp_);
}

// The typed value is rounded half up to a whole degree before the setter clamps it. A text the
// field marks as invalid still gives the number numberFromText reads from it, which is 0 when it
// holds no digits.
void CSlopewiseDlg::OnKillfocusMinTemp() { SetMinTemp(fieldTemperature(minEdit_->GetValue())); }

void CSlopewiseDlg::OnKillfocusMaxTemp() { SetMaxTemp(fieldTemperature(maxEdit_->GetValue())); }

// Turns a scroll code into a slider position and applies position + 30 as a temperature. Line
// codes step one from the value, within the range. Page codes and SB_ENDSCROLL take the current
// value, which sliderAction has already moved for a page. Unknown codes, and sliders other than
// these two, change nothing.
void CSlopewiseDlg::OnHScroll(int code, int pos, QSlider* slider) {
    if (!slider || (slider != minSlider_ && slider != maxSlider_)) return;
    const int current = slider->value();
    int p = current;
    switch (code) {
    case SB_LINELEFT:
        p = current > slider->minimum() ? current - 1 : current;
        break;
    case SB_LINERIGHT:
        p = current < slider->maximum() ? current + 1 : current;
        break;
    case SB_PAGELEFT:
    case SB_PAGERIGHT:
    case SB_ENDSCROLL:
        p = current;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        p = pos;
        break;
    case SB_LEFT:
        p = slider->minimum();
        break;
    case SB_RIGHT:
        p = slider->maximum();
        break;
    default:
        return;
    }
    if (slider == minSlider_)
        SetMinTemp(p + 30);
    else
        SetMaxTemp(p + 30);
}

void CSlopewiseDlg::sliderAction(QSlider* s, int action) {
    // Called before the slider takes its new position as its value: a step
    // is taken from the value, a page from the position the page reached,
    // as a track bar reports them.
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        OnHScroll(SB_LINELEFT, 0, s);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        OnHScroll(SB_LINERIGHT, 0, s);
        break;
    case QAbstractSlider::SliderPageStepSub:
        // The page position is copied into the value so that OnHScroll reads it; value 10 with a
        // page step of 15 gives position 25, which means temperature 55.
        s->setValue(s->sliderPosition());
        OnHScroll(SB_PAGELEFT, 0, s);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        s->setValue(s->sliderPosition());
        OnHScroll(SB_PAGERIGHT, 0, s);
        break;
    case QAbstractSlider::SliderToMinimum:
        OnHScroll(SB_LEFT, 0, s);
        break;
    case QAbstractSlider::SliderToMaximum:
        OnHScroll(SB_RIGHT, 0, s);
        break;
    case QAbstractSlider::SliderMove:
        // While dragging, the thumb position itself is the new position, so the temperature
        // follows the drag.
        OnHScroll(SB_THUMBTRACK, s->sliderPosition(), s);
        break;
    default:
        return;
    }
    // The slider ends where the temperature put it.
    s->setSliderPosition(s->value());
}

// Copies the temperatures last computed, in the order the gradient produced them: columns from the
// left, or rows from the top.
void CSlopewiseDlg::OnCopyTemps() { kvui::setClipboardText(TempsText(lastTemps_)); }

void CSlopewiseDlg::keyPressEvent(QKeyEvent* e) {
    // Enter outside the temperature fields is the dialog's OK.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        accept();
        return;
    }
    kvui::Dialog::keyPressEvent(e);
}

// ----------------------------------------------------------------- painting

void CSlopewiseDlg::paintEvent(QPaintEvent* e) {
    kvui::Dialog::paintEvent(e);
    // Nothing is drawn before Create, because the scale and separator read the sliders' geometry
    // and separatorY_.
    if (!created_) return;
    QPainter p(this);
    drawScale(p);
    drawSeparator(p);
}

// Draws a scale for positions 0 to 75 (temperatures 30 to 105) in the band between the two
// sliders. Labelled major ticks come every c degrees and unlabelled minor ticks every d degrees,
// each drawn down from the band's top and up from its bottom.
void CSlopewiseDlg::drawScale(QPainter& p) {
    const QRect s1 = minSlider_->geometry(), s2 = maxSlider_->geometry();
    const int top = s1.y() + s1.height() + 2;
    const int bottom = s2.y() - 2;
    const int x0 = s1.x() + 12;
    const int W = s1.width() - 26;
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.setFont(font());
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetrics fm(font());

    const double textWidth = fm.horizontalAdvance(QStringLiteral("000"));
    // c is the first of 5, 15 and 25 whose label spacing exceeds 1.5 label widths; otherwise it is
    // 75, leaving two labels. Example: W 400 and text width 20 give 400/15 ≈ 26.7 < 30 for 5, then
    // 80 > 30 for 15, so c = 15 and there are n = 6 labels.
    int c = 75;
    for (int candidate : {5, 15, 25})
        if (double(W) / (75 / candidate) > 1.5 * textWidth) {
            c = candidate;
            break;
        }
    const int n = 75 / c + 1;
    int d = c;
    // d is the first of 1, 5 and 25 below c whose ticks lie more than 3.5 pixels apart. With W 400
    // and c 15, the step 1 gives 80/15 ≈ 5.3, so d = 1.
    for (int candidate : {1, 5, 25}) {
        if (candidate >= c) break;
        if ((double(W) / (n - 1)) / (c / candidate) > 3.5) {
            d = candidate;
            break;
        }
    }
    // g is the free height above and below a label. Major ticks are g long; minor ticks are 0.35g,
    // or 0.75g at every fifth minor step when a major step holds at least ten minor ones.
    const int g = ((bottom - top) - fm.height()) / 2;

    // A line of `len` pixels down from the top and one up from the bottom.
    auto ticks = [&](int x, int len) {
        if (len <= 0) return;
        p.drawLine(x, top, x, top + len - 1);
        p.drawLine(x, bottom, x, bottom - len + 1);
    };
    if (d != c) {
        const int perMajor = c / d;
        for (int t = 0; t <= 75 / d; ++t) {
            // Minor ticks skip the places of the major ticks, which the next loop draws.
            if (t % perMajor == 0) continue;
            const int x = int(std::trunc(double(t) * W / (75 / d) + x0 + 0.5));
            const int len = perMajor >= 10 && t % 5 == 0 ? int(std::trunc(0.75 * g + 0.5)) : int(std::trunc(0.35 * g + 0.5));
            ticks(x, len);
        }
    }
    const int mid = (top + bottom) / 2;
    for (int i = 0; i < n; ++i) {
        const int x = int(std::trunc(double(i) * W / (n - 1) + x0 + 0.5));
        ticks(x, g);
        const QString label = QString::number(30 + i * c);
        const int w = fm.horizontalAdvance(label);
        // The label box is centred on x and is twice the label's size, so the centred text sits
        // over its tick, in the middle of the band.
        p.drawText(QRect(x - w, mid - fm.height(), 2 * w, 2 * fm.height()), Qt::AlignCenter, label);
    }
}

void CSlopewiseDlg::drawSeparator(QPainter& p) {
    // Four adjacent one-pixel lines, darker above and lighter below, give an etched line across
    // the window; the slightly shorter outer lines soften its ends.
    const int y = separatorY_, w = width();
    const QPalette& pal = palette();
    p.setPen(QPen(pal.color(QPalette::Dark), 1));  // button shadow
    p.drawLine(1, y, w - 3, y);
    p.setPen(QPen(pal.color(QPalette::Shadow), 1));  // 3-D dark shadow
    p.drawLine(0, y + 1, w - 1, y + 1);
    p.setPen(QPen(pal.color(QPalette::Midlight), 1));  // 3-D light
    p.drawLine(0, y + 2, w - 2, y + 2);
    p.setPen(QPen(pal.color(QPalette::Light), 1));  // button highlight
    p.drawLine(1, y + 3, w - 3, y + 3);
}

// ---------------------------------------------------------------- About box

CAboutDlg::CAboutDlg(QWidget* parent) : kvui::Dialog(parent) {
    // A fixed-size box laid out in default dialog units. OK (id 1) is the default button, so Enter
    // closes the box through accept.
    setWindowTitle(QStringLiteral("About slopewise"));
    kvui::setControlId(this, 100);
    setFont(kvui::dialogFont());
    const kvui::DialogUnits units;
    auto r = [&](int x, int y, int w, int h) { return units.rect(x, y, w, h); };
    setFixedSize(r(0, 0, 235, 55).size());
    auto* icon = kvui::withControlId(new QLabel(this), -1);
    icon->setPixmap(slopewiseIcon().pixmap(32, 32));
    icon->setGeometry(r(11, 17, 20, 20));
    auto* name = kvui::withControlId(new QLabel(QStringLiteral("slopewise"), this), -1);
    name->setGeometry(r(40, 10, 119, 8));
    auto* line = kvui::withControlId(new QLabel(QStringLiteral("Gradient block temperatures by row and column"), this), -1);
    line->setGeometry(r(40, 25, 185, 8));
    auto* ok = kvui::withControlId(new QPushButton(QStringLiteral("OK"), this), 1);
    ok->setGeometry(r(178, 7, 50, 16));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace kvsw
