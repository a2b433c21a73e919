/*
 * Qt widgets for a terminal tool that talks to instruments. A read-only text pane turns keystrokes
 * into single character codes and hands them to a callback, and a button acts as soon as it is
 * pressed. A plot draws the active series of a PlotModel and reports clicks near a point. A
 * settings dialog builds a one-line connection setting from three lists and writes it to a file in
 * the application folder, and a debug dialog forwards variable operations to a TTerminalForm. A
 * log viewer and an HTML viewer only show text.
 */
#include "tools/wiretalk/qt/TerminalWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/AtomicSave.h"
#include "tools/wiretalk/core/WriteLogFile.h"
#include "ui/Seams.h"
#include "ui/TerminalSeams.h"
#include "ui/qt/QtSeams.h"

namespace wiretalk::qt {

using kvui::fromQt;
using kvui::toQt;

namespace {

// File name joined directly onto appFolder_ by TSettingsForm::Button1Click; the help text
// describes its format.
constexpr const char* kSettingsFile = "KV Terminal Settings.ini";
constexpr const char* kHelpPage = "IT - Scripting Information.htm";

// Creates a label owned by parent at a fixed position, sized to fit its text.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// Creates a button owned by parent with fixed geometry. Auto-default is off, so Enter in a dialog
// does not press it. An empty onClick leaves the button unconnected, and the connection's context
// is parent, so it ends with the parent.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h,
                        std::function<void()> onClick) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(x, y, w, h);
    b->setAutoDefault(false);
    if (onClick) QObject::connect(b, &QPushButton::clicked, parent, [onClick] { onClick(); });
    return b;
}

// Drops the CR of each CR LF pair and keeps lone CRs and LFs: "a\r\nb\rc" becomes "a\nb\rc".
QString terminalText(const std::string& bytes) {
    std::string t;
    t.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        t += bytes[i];
    }
    return toQt(t);
}

// A negative value picks from the 20 defaults by series index, wrapping with % 20. Otherwise the
// low byte is red, the next green and the next blue, so 0x0000FF gives (255,0,0) and 0xFF0000
// gives (0,0,255).
QColor colourOf(int32_t bgr, int index) {
    static const QColor defaults[] = {Qt::red,      Qt::green,     Qt::yellow,   Qt::blue,     Qt::white,
                                      Qt::gray,     Qt::magenta,   Qt::cyan,     Qt::darkRed,  Qt::darkGreen,
                                      Qt::darkBlue, Qt::darkYellow, Qt::darkMagenta, Qt::darkCyan, Qt::black,
                                      Qt::lightGray, QColor(255, 128, 0), QColor(128, 0, 255), QColor(0, 128, 255),
                                      QColor(128, 64, 0)};
    if (bgr < 0) return defaults[index % 20];
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

// Builds the settings help text from a table: each line gets lead spaces before it and tail spaces
// after it.
std::string settingsHelpText() {
    struct L {
        int lead;
        const char* text;
        int tail;
    };
    static const L lines[] = {
        {0, "Communications Setup:", 16},
        {0,
         "Communcations is defined by the 'KV Terminal Setting.ini' file found in the same directory as the "
         "application",
         16},
        {0, "Only the first line of this file is applicable to the application.", 16},
        {0, "The file uses the following format:", 16},
        {10, "<DriverType>,<Media Name>, <Parameters...>", 16},
        {1, "where:", 16},
        {6, "<DriverType> is literally 'NI' or 'KV' for NIComponentWorks or KVInstrument Library", 16},
        {6,
         "<Media Name> is literally the NIComponenWorks Comm Type (RS232 or GPIB) or the KV Instrument Library "
         "Device Name",
         16},
        {6,
         "<Parameters...> is the Instance Number for the KVInstrument Library, <baud rate, parity [N,O,E,S,M], "
         "byte size, stop bits, port number> for NI RS232, or the Address for GPIB; Having a UNIT in the "
         "parameters listing will force a message that 'SETBLOCK' commands should be used to ensure proper "
         "reliable communcations to the tessel; however the SETBLOCK command will not be sent on bootup.",
         16},
        {0, "", 16},
        {1,
         "The 'KV Terminal Settings.ini' file is updated each time the 'Apply' button is pressed with the contents "
         "of the memo on this form.",
         16},
        {1, "Note, 99 is the largest instance number possible for KV library devices in this code.", 16},
        {1, "Examples:", 16},
        {4, "NI, RS232, 9600, N, 8, 1, 1", 17},
        {4, "NI, GPIB, 1", 17},
        {4, "KV, SERIALM_9600_8N1, 1", 17},
        {0, "", 16},
        {1, "Directly Supported KV Device Driver IDs:SERIALM_9600_8N1, SERIALM_57600_8N1.TESSEL_USB,HARWICK_BM_USB",
         17},
        {1,
         "Note: The connection string document identifies how to connect to other driver types "
         "supported by the",
         16},
        {4, "KV Device Drivers.", 16},
    };
    std::string out;
    for (size_t i = 0; i < std::size(lines); ++i) {
        // Lines are joined by LF then CR, and nothing follows the last line.
        if (i) out += "\n\r";
        out += std::string(static_cast<size_t>(lines[i].lead), ' ') + lines[i].text +
               std::string(static_cast<size_t>(lines[i].tail), ' ');
    }
    return out;
}

// ================================================================ TerminalEdit

TerminalEdit::TerminalEdit(std::function<void(char)> onKey, QWidget* parent)
    : QPlainTextEdit(parent), onKey_(std::move(onKey)) {
    setObjectName("Terminal");
    // Read-only, so keystrokes never edit the document; printable keys and control keys go to
    // onKey_ instead.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Keeps Tab from moving focus, so it reaches keyPressEvent and is sent as code 9.
    setTabChangesFocus(false);
    setFocusPolicy(Qt::StrongFocus);
}

// Maps a key to the byte to send. Ctrl+C gives 3 and Ctrl+V gives 22; these are checked first, so
// they are sent instead of copying or pasting. Return or Enter gives 13, or 10 with Ctrl,
// Backspace gives 8 and Tab gives 9. Any single character from 32 to 255 except 127 gives itself.
// 0 means the key is not for the terminal.
char TerminalEdit::keyCode(const QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    if (ctrl && key == Qt::Key_C) return 3;
    if (ctrl && key == Qt::Key_V) return 22;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return ctrl ? 10 : 13;
    if (key == Qt::Key_Backspace) return 8;
    if (key == Qt::Key_Tab) return 9;
    const QString text = event->text();
    if (text.size() == 1) {
        const char16_t u = text.at(0).unicode();
        // Codes 128 to 255 may come out negative where char is signed, but they stay non-zero, so
        // they are still sent.
        if (u >= 32 && u < 256 && u != 127) return static_cast<char>(u);
    }
    return 0;
}

void TerminalEdit::keyPressEvent(QKeyEvent* event) {
    const char code = keyCode(event);
    if (code == 0) {
        // Only keys that map to 0 reach the base class, and since the pane is read-only they can
        // only move the cursor or the selection.
        QPlainTextEdit::keyPressEvent(event);  // moving about and selecting
        return;
    }
    event->accept();
    if (onKey_) onKey_(code);
}

// ================================================================= PressButton

PressButton::PressButton(const QString& caption, std::function<void()> onPress, QWidget* parent)
    : QPushButton(caption, parent), onPress_(std::move(onPress)) {
    // Not auto-default, so Enter elsewhere in a dialog does not fire it.
    setAutoDefault(false);
}

// Acts on the press itself. The event is accepted and the base handler is not called, so the base
// class never sees a press and never emits clicked.
void PressButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    setDown(true);
    if (onPress_) onPress_();
}

// Only lifts the button's look; the action ran on the press.
void PressButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    setDown(false);  // the press has acted; no click follows
}

void PressButton::keyPressEvent(QKeyEvent* event) {
    // Space and Return act at once on key press; any other key gets the usual button handling.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
        event->accept();
        if (onPress_) onPress_();
        return;
    }
    QPushButton::keyPressEvent(event);
}

// ================================================================== PlotWidget

PlotWidget::PlotWidget(const PlotModel& model, std::function<void(int, int)> onClickSeries, QWidget* parent)
    : QWidget(parent), model_(model), onClickSeries_(std::move(onClickSeries)) {
    setObjectName("Plot");
    // Fills the background with the palette's Window colour, set to white below.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

// Finds the bounds of all points in the active series. With no points it uses the unit square.
// Only when AxisAutomatic is false can ymin and ymax each be set by hand; x is never set by hand.
// A zero-width span is widened by 0.5 each way so toScreen never divides by zero: a single point
// (3,7) gives x 2.5 to 3.5 and y 6.5 to 7.5.
void PlotWidget::range(double& xmin, double& xmax, double& ymin, double& ymax) const {
    xmin = ymin = std::numeric_limits<double>::max();
    xmax = ymax = std::numeric_limits<double>::lowest();
    for (const PlotSeries& s : model_.Series) {
        if (!s.Active) continue;
        for (int i = 0; i < s.Count(); ++i) {
            xmin = std::min(xmin, s.X[i]), xmax = std::max(xmax, s.X[i]);
            ymin = std::min(ymin, s.Y[i]), ymax = std::max(ymax, s.Y[i]);
        }
    }
    // No active point was seen, so the starting max and lowest values are still in place.
    if (xmin > xmax) xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    if (!model_.AxisAutomatic) {
        if (!model_.AxisAutomaticMinimum) ymin = model_.AxisMinimum;
        if (!model_.AxisAutomaticMaximum) ymax = model_.AxisMaximum;
    }
    if (xmax <= xmin) xmin -= 0.5, xmax += 0.5;
    if (ymax <= ymin) ymin -= 0.5, ymax += 0.5;
}

// Leaves 50 px on the left for y labels, 10 px on top, 130 px on the right for the legend and 30
// px below for x labels, with a floor of 10 px each way. A 400×300 widget gives (50, 10, 220,
// 260).
QRect PlotWidget::plotArea() const { return QRect(50, 10, std::max(10, width() - 180), std::max(10, height() - 40)); }

// Maps data to pixels linearly over range(), with y flipped so larger values sit higher. Each call
// rescans every active series. With range 0..1 and the 220×260 area at (50,10), the point (0.5, 1)
// maps to (160, 10).
QPointF PlotWidget::toScreen(double x, double y) const {
    double xmin, xmax, ymin, ymax;
    range(xmin, xmax, ymin, ymax);
    const QRect a = plotArea();
    return QPointF(a.left() + (x - xmin) / (xmax - xmin) * a.width(),
                   a.top() + a.height() - (y - ymin) / (ymax - ymin) * a.height());
}

void PlotWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect a = plotArea();
    p.setPen(Qt::black);
    p.drawRect(a);
    double xmin, xmax, ymin, ymax;
    range(xmin, xmax, ymin, ymax);
    // Only the extreme values are labelled: ymax and ymin right-aligned in the left margin, and
    // xmin and xmax under the two ends of the frame.
    p.drawText(QRect(0, a.top() - 6, a.left() - 4, 14), Qt::AlignRight, QString::number(ymax, 'g', 6));
    p.drawText(QRect(0, a.bottom() - 7, a.left() - 4, 14), Qt::AlignRight, QString::number(ymin, 'g', 6));
    p.drawText(QRect(a.left(), a.bottom() + 2, 80, 14), Qt::AlignLeft, QString::number(xmin, 'g', 6));
    p.drawText(QRect(a.right() - 80, a.bottom() + 2, 80, 14), Qt::AlignRight, QString::number(xmax, 'g', 6));
    // The clip is grown by one pixel so the frame's right and bottom lines are inside it; only the
    // polylines are clipped.
    p.setClipRect(a.adjusted(0, 0, 1, 1));
    int legend = 0;
    for (size_t s = 0; s < model_.Series.size(); ++s) {
        const PlotSeries& series = model_.Series[s];
        if (!series.Active) continue;
        const QColor c = colourOf(series.Colour, static_cast<int>(s));
        QPolygonF line;
        for (int i = 0; i < series.Count(); ++i) line << toScreen(series.X[i], series.Y[i]);
        p.setClipping(true);
        p.setPen(QPen(c, 2));
        p.drawPolyline(line);
        // Clipping is switched off before the legend, which sits right of the plot area, outside
        // the clip.
        p.setClipping(false);
        // Legend rows are 16 px apart and count only active series. A missing title falls back to
        // "Series" plus the series' 1-based position in the model, which counts inactive series
        // too.
        const int y = a.top() + 4 + legend * 16;
        p.fillRect(a.right() + 10, y + 3, 12, 8, c);
        p.setPen(Qt::black);
        p.drawText(a.right() + 26, y + 11, toQt(series.Title.empty() ? "Series" + std::to_string(s + 1) : series.Title));
        ++legend;
    }
}

PlotWidget::Hit PlotWidget::hitTest(QPoint pos) const {
    // A click within 4 pixels of a series' line picks the nearer end of the
    // segment it falls on (the later one at the very middle).
    Hit best;
    // The tolerance is 4 px. Because the test is <=, an equal distance later in the scan replaces
    // an earlier one. When nothing is that close, best keeps its default and the caller checks
    // series >= 0.
    double bestDistance = 4.0;
    for (size_t s = 0; s < model_.Series.size(); ++s) {
        const PlotSeries& series = model_.Series[s];
        if (!series.Active) continue;
        for (int i = 0; i < series.Count(); ++i) {
            const QPointF q = toScreen(series.X[i], series.Y[i]);
            // At a series' last point the segment has zero length, so t is 0 and the distance is
            // to the point itself.
            const QPointF r = i + 1 < series.Count() ? toScreen(series.X[i + 1], series.Y[i + 1]) : q;
            const double dx = r.x() - q.x(), dy = r.y() - q.y();
            const double len2 = dx * dx + dy * dy;
            // t is the projection of the click onto the segment, clamped to the segment's ends.
            const double t =
                len2 > 0 ? std::clamp(((pos.x() - q.x()) * dx + (pos.y() - q.y()) * dy) / len2, 0.0, 1.0) : 0.0;
            const double d = std::hypot(q.x() + t * dx - pos.x(), q.y() + t * dy - pos.y());
            if (d <= bestDistance) {
                bestDistance = d;
                best.series = static_cast<int>(s);
                best.index = t < 0.5 ? i : i + 1;
            }
        }
    }
    return best;
}

void PlotWidget::mousePressEvent(QMouseEvent* event) {
    const Hit hit = hitTest(event->position().toPoint());
    // Reports only a hit on a series, passing the series' index in the model and the point index.
    if (hit.series >= 0 && onClickSeries_) onClickSeries_(hit.series, hit.index);
}

// =============================================================== TSettingsForm

namespace {
// Media entries loaded when the first driver row is selected; each already carries its own
// comma-separated parameters.
const char* const kNiMedia[] = {"RS232, 1200, N, 8, 1",  "RS232, 2400, N, 8, 1",   "RS232, 4800, N, 8, 1",
                                "RS232, 9600, N, 8, 1",  "RS232, 57600, N, 8, 1", "RS232, 115200, N, 8, 1",
                                "GPIB"};
// Media entries loaded when the second driver row is selected.
const char* const kKvMedia[] = {"SERIALM_9600_8N1",      "SERIALM_57600_8N1",    "TESSEL_USB",
                                "HARWICK_BM_USB",        "GPIBM",                "LUMETRA2E",
                                "SERIALM_115200_8N1",    "IPCM",                 "SERIALM_9600_8N1_PM",
                                "SERIALM_57600_8N1_PM", "SERIALM_115200_8N1_PM"};

// First selected row in list order, or -1 when none is selected. The driver list allows several
// selected rows.
int lowestSelected(const QListWidget* list) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) return i;
    return -1;
}
}  // namespace

// The fixed 250 px height hides the three lists, which start at y 248; the wizard button grows the
// dialog to 350 px to show them. Event filters on the memo, the lists and the buttons send their
// keys through eventFilter. The media list starts with five entries until a driver click reloads
// it, and the instance list holds 0 to 30.
TSettingsForm::TSettingsForm(std::string appFolder, QWidget* parent) : QDialog(parent), appFolder_(std::move(appFolder)) {
    setObjectName("SettingsForm");
    setWindowTitle("Communications Settings");
    setFixedSize(377, 250);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("CommSettingsMemo");
    memo_->setGeometry(16, 8, 345, 137);
    memo_->setFocusPolicy(Qt::ClickFocus);
    memo_->setPlainText("NI, RS232, 9600, N, 8, 1, 1");
    memo_->installEventFilter(this);
    apply_ = makeButton(this, "Button1", "&Apply", 48, 152, 75, 25, [this] { Button1Click(); });
    wizard_ = makeButton(this, "Button4", "Expand &Wizard", 240, 152, 97, 25, [this] { Button4Click(); });
    cancel_ = makeButton(this, "Button2", "&Cancel", 48, 192, 75, 25, [this] { reject(); });
    help_ = makeButton(this, "Button3", "&Help", 248, 192, 75, 25, [this] { Button3Click(); });
    makeLabel(this, "Label1", "Driver Type:", 16, 232);
    makeLabel(this, "Label2", "Media Type:", 88, 232);
    makeLabel(this, "Label3", "Instance:", 296, 232);
    auto list = [this](const char* name, int x, int y, int w, int h) {
        auto* l = new QListWidget(this);
        l->setObjectName(name);
        l->setGeometry(x, y, w, h);
        l->installEventFilter(this);
        QObject::connect(l, &QListWidget::itemDoubleClicked, this, [this] { InstanceNumDblClick(); });
        return l;
    };
    driver_ = list("DriverType", 32, 248, 33, 33);
    driver_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    driver_->addItems({"NI", "KV"});
    QObject::connect(driver_, &QListWidget::itemClicked, this, [this] { DriverTypeClick(); });
    media_ = list("MediaType", 88, 248, 201, 73);
    for (const char* m : {"SERIALM_9600_8N1", "SERIALM_57600_8N1", "TESSEL_USB", "HARWICK_BM_USB", "GPIBM"})
        media_->addItem(m);
    QObject::connect(media_, &QListWidget::itemClicked, this, [this] { ComposeSettings(); });
    instance_ = list("InstanceNum", 304, 248, 41, 65);
    for (int i = 0; i <= 30; ++i) instance_->addItem(QString::number(i));
    QObject::connect(instance_, &QListWidget::itemClicked, this, [this] { ComposeSettings(); });
    for (QPushButton* b : {apply_, wizard_, cancel_, help_}) b->installEventFilter(this);
}

std::vector<std::string> TSettingsForm::lines() const {
    std::vector<std::string> out;
    const QString text = memo_->toPlainText();
    // An empty memo gives no lines; otherwise a trailing newline gives an empty last line.
    if (text.isEmpty()) return out;
    for (const QString& l : text.split('\n')) out.push_back(fromQt(l));
    return out;
}

void TSettingsForm::setLines(const std::vector<std::string>& lines) {
    std::string t;
    // Lines are joined with single LFs, with none after the last.
    for (size_t i = 0; i < lines.size(); ++i) t += (i ? "\n" : "") + lines[i];
    memo_->setPlainText(toQt(t));
}

void TSettingsForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // FormShow runs every time the dialog is shown, after the base handler.
    FormShow();
}

// Sets the lists from the memo's first line. Selecting a driver row adds to any selection already
// present. DriverTypeClick(true) reloads the media list without rewriting the memo. The media row
// is found by substring, so the last matching row wins: a line holding "SERIALM_9600_8N1_PM" also
// matches "SERIALM_9600_8N1".
void TSettingsForm::FormShow() {
    setFixedSize(377, 250);
    wizard_->setText("Expand Wizard");
    apply_->setFocus();
    const std::vector<std::string> all = lines();
    const std::string line = all.empty() ? std::string() : all[0];
    const size_t comma = line.find(',');
    // The driver name must equal the text before the first comma exactly; a line with no comma
    // selects no driver.
    const std::string driver = comma == std::string::npos ? std::string() : line.substr(0, comma);
    for (int i = 0; i < driver_->count(); ++i)
        if (fromQt(driver_->item(i)->text()) == driver) driver_->item(i)->setSelected(true);
    DriverTypeClick(true);
    for (int i = 0; i < media_->count(); ++i)
        if (line.find(fromQt(media_->item(i)->text())) != std::string::npos) media_->setCurrentRow(i);
    std::string rest = line;
    // Strips through each comma plus the one character after it, clamped to the string's end,
    // until only the last field is left: "NI, RS232, 9600, N, 8, 1, 1" leaves "1".
    for (size_t c = rest.find(','); c != std::string::npos; c = rest.find(',')) rest = rest.substr(std::min(rest.size(), c + 2));
    const long instance = std::atol(rest.c_str());
    // An instance the list does not hold selects nothing.
    if (instance >= 0 && instance < instance_->count()) instance_->setCurrentRow(static_cast<int>(instance));
}

// Both lists are checked in turn, so if both driver rows are selected the second list wins, and
// with neither selected the media list stays as it is. Clearing the media list drops its
// selection, so the ComposeSettings that follows leaves the memo empty until a media row is picked
// again.
void TSettingsForm::DriverTypeClick(bool fromSelf) {
    auto load = [this](const auto& items) {
        media_->clear();
        for (const char* m : items) media_->addItem(m);
    };
    if (driver_->item(0)->isSelected()) load(kNiMedia);
    if (driver_->item(1)->isSelected()) load(kKvMedia);
    if (!fromSelf) ComposeSettings();
}

void TSettingsForm::ComposeSettings() {
    // The memo is cleared first, so if any list has nothing selected it stays empty.
    memo_->clear();
    const int d = lowestSelected(driver_), m = lowestSelected(media_), i = lowestSelected(instance_);
    if (d < 0 || m < 0 || i < 0) return;
    // Gives, for example, "KV, TESSEL_USB, 3", or "NI, RS232, 9600, N, 8, 1, 3" when the media
    // entry already holds its parameters.
    memo_->setPlainText(driver_->item(d)->text() + ", " + media_->item(m)->text() + ", " + instance_->item(i)->text());
}

// Writes each memo line ending in CR LF to appFolder_ plus the file name, with no separator added,
// so appFolder_ must already end with one. fromList hides the empty-memo warning for the list
// shortcuts. When the save fails, the error is shown and the dialog stays open.
void TSettingsForm::Button1Click(bool fromList) {
    const std::vector<std::string> all = lines();
    if (all.empty()) {
        if (!fromList) kvui::messageBox("Unable to apply NULL settings.", fromQt(QApplication::applicationName()));
        return;
    }
    std::string bytes;
    for (const std::string& l : all) bytes += l + "\r\n";
    std::string error;
    if (!kvplat::saveFile(appFolder_ + kSettingsFile, bytes, &error)) {
        kvui::messageBox(error, "KV Terminal", kvui::MB_ICONERROR);
        return;
    }
    // Result 1; the Escape paths use done(2), and Cancel's reject() gives 0.
    done(1);
}

void TSettingsForm::Button3Click() { kvui::messageBox(settingsHelpText(), fromQt(QApplication::applicationName())); }

void TSettingsForm::Button4Click() {
    // Toggles the height between 250 and 350 px and sets the caption to match.
    if (height() == 250) {
        setFixedSize(377, 350);
        wizard_->setText("Collapse Wizard");
    } else {
        setFixedSize(377, 250);
        wizard_->setText("Expand Wizard");
    }
}

// Called for each key press in any of the three lists, before the list handles the key, so this
// compose uses the old selection; the key release composes again afterwards.
void TSettingsForm::InstanceNumKeyDown(int key) {
    ComposeSettings();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) Button1Click(true);
    else if (key == Qt::Key_Escape) done(2);
}

void TSettingsForm::InstanceNumDblClick() {
    ComposeSettings();
    Button1Click(true);
}

bool TSettingsForm::eventFilter(QObject* watched, QEvent* event) {
    const bool isList = watched == driver_ || watched == media_ || watched == instance_;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape is swallowed in the memo so it does not close the dialog; other keys edit the
        // memo as usual.
        if (watched == memo_) return key == Qt::Key_Escape;  // Esc in the memo does nothing
        if (isList) {
            InstanceNumKeyDown(key);
            // Return, Enter and Escape are consumed so neither the list nor the dialog also acts
            // on them.
            return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
        }
        // Escape on a button closes with 2 rather than through reject().
        if (key == Qt::Key_Escape) {
            done(2);
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease && isList) {
        // The list's click event after a selection the keyboard changed.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // By release time the list has moved its selection, so the settings are rebuilt from it.
        // For the driver list this reloads the media list too.
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) {
            if (watched == driver_) DriverTypeClick();
            else ComposeSettings();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ========================================================== TDebugVariableForm

TDebugVariableForm::TDebugVariableForm(TTerminalForm& form, QWidget* parent) : QDialog(parent), form_(form) {
    setObjectName("DebugVariableForm");
    setWindowTitle("Debug Mode Variable Parser Form");
    // form_ is a reference, so the TTerminalForm must outlive this dialog.
    setFixedSize(608, 334);
    auto edit = [this](const char* name, const char* text, int x, int y, int w, int h) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(name);
        e->setGeometry(x, y, w, h);
        return e;
    };
    makeLabel(this, "Label2", "Variable", 112, 8);
    variable_ = edit("Variable", "@VAR1@", 96, 24, 89, 21);
    makeLabel(this, "Label1", "=", 192, 24);
    makeLabel(this, "Label3", "Value", 240, 8);
    value_ = edit("Value", "VAR 1 Contents", 208, 24, 121, 21);
    triggered_ = new QCheckBox("TriggeredFlag", this);
    triggered_->setObjectName("TriggeredFlag");
    triggered_->setGeometry(336, 24, 97, 17);
    makeLabel(this, "Label5", "TriggerValue", 416, 8);
    triggeredValue_ = edit("TriggeredValue", "0", 432, 24, 33, 21);
    makeButton(this, "Button1", "Set", 16, 24, 75, 25, [this] { Button1Click(); });
    makeButton(this, "Button4", "Get", 16, 64, 75, 25, [this] { Button4Click(); });
    makeButton(this, "Button5", "Parse String", 16, 104, 75, 25, [this] { Button5Click(); });
    makeLabel(this, "Label6", "Before", 112, 96);
    before_ = edit("BeforeString", "CTIME()    @VAR1@ Hello World: @VAR2@", 112, 112, 393, 21);
    makeLabel(this, "Label7", "After", 112, 136);
    after_ = edit("AfterString", "AfterString", 112, 152, 393, 21);
    makeButton(this, "Button2", "Reset Variables", 24, 192, 107, 25, [this] { Button2Click(); });
    logger_ = new QPlainTextEdit(this);
    logger_->setObjectName("Logger");
    logger_->setGeometry(16, 232, 185, 89);
    logger_->setReadOnly(true);
    // The log box is disabled as well as read-only, so it only shows output.
    logger_->setEnabled(false);
    makeLabel(this, "Label4", "Dummy Reply", 272, 240);
    dummyReply_ = edit("DummyReply", "22.45", 280, 256, 121, 21);
    makeButton(this, "Button3", "React To Dummy Reply", 408, 256, 121, 25, [this] { Button3Click(); });
}

// Logs the variable name resolved from the text, then parses the trigger value as a base-10
// integer after trimming: " 3 " gives 3, and "3x" shows an error and sets nothing. The checkbox is
// passed as 1 or 0.
void TDebugVariableForm::Button1Click() {
    logger_->clear();
    const std::string name = TTerminalForm::FindVariableReference(fromQt(variable_->text()));
    logger_->appendPlainText(toQt(name));
    bool ok = false;
    const int skip = triggeredValue_->text().trimmed().toInt(&ok, 10);
    if (!ok) {
        std::string message(1, '\'');
        message += fromQt(triggeredValue_->text());
        message += "' is not a valid integer value";
        kvui::messageBox(message, fromQt(QApplication::applicationName()), kvui::MB_ICONERROR);
        return;
    }
    const bool set = form_.SetVariable(name, fromQt(value_->text()), triggered_->isChecked() ? 1 : 0, skip);
    logger_->appendPlainText(set ? "SET SUCCEEDED" : "SET FAILED");
}

// Resets the terminal form's script variables.
void TDebugVariableForm::Button2Click() { form_.ResetScriptVariables(); }

// Passes the dummy reply text to the terminal form as a captured reply.
void TDebugVariableForm::Button3Click() { form_.CaptureReply(fromQt(dummyReply_->text())); }

// Resolves the name the same way as Set, logs it, and shows the form's value for it.
void TDebugVariableForm::Button4Click() {
    logger_->clear();
    const std::string name = TTerminalForm::FindVariableReference(fromQt(variable_->text()));
    logger_->appendPlainText(toQt(name));
    value_->setText(toQt(form_.GetVariable(name)));
}

// Shows the before text with the form's variable substitutions applied.
void TDebugVariableForm::Button5Click() { after_->setText(toQt(form_.SubstituteVariables(fromQt(before_->text())))); }

// =================================================================== viewers

TLogDialog::TLogDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("LogDialog");
    setWindowTitle("Log Dialog");
    resize(768, 348);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("LogMemo");
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A layout with no margins makes the read-only memo fill the whole dialog.
    layout->addWidget(memo_);
}

void TLogDialog::load(const std::string& caption, const std::string& text) {
    setWindowTitle(toQt(caption));
    // CR LF pairs become single line breaks before display.
    memo_->setPlainText(terminalText(text));
}

// Qt::Window makes this a top-level window even though it has a parent.
THTMLView::THTMLView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("HTMLView");
    setWindowTitle("Scripting Information");
    setFixedSize(688, 453);
    move(205, 155);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("WebBrowser");
    browser_->setGeometry(0, 0, 688, 453);
    // Clicked links do not navigate.
    browser_->setOpenLinks(false);
}

void THTMLView::Navigate(const std::string& path) {
    std::string html;
    // The read is bounded at 4u << 20 bytes, that is 4 MiB.
    if (kvplat::readFileBounded(path, html, 4u << 20)) {
        browser_->setHtml(toQt(html));
    } else {
        // When the read fails, a short page names the path, escaped so any markup in it is shown
        // as text.
        browser_->setHtml("<html><body><h2>Page not found</h2><p>The page <b>" + toQt(path).toHtmlEscaped() +
                          "</b> could not be opened.</p></body></html>");
    }
}
}  // namespace wiretalk::qt
