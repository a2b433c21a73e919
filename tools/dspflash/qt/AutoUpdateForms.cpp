/*
 * Builds the two windows declared beside it. TAutoUpdate is a fixed white window with a painted
 * logo and a status bar: a text panel on the left, and a small progress bar inside the right
 * panel. TRestoreItems is a dialog of check boxes bound to a RestoreItems object. Toggling a box
 * writes straight into that item's Box field. refresh() copies the items back into every box with
 * signals blocked, so the two stay in step without feeding each other. The main form feeds status
 * and progress to TAutoUpdate and opens TRestoreItems through showModal() before a restore.
 */
#include "tools/dspflash/qt/AutoUpdateForms.h"

#include "tools/dspflash/app/AppFiles.h"
#include "ui/qt/Window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace dspflash {

namespace {

// The window's logo: the maker's name over the program's.
QPixmap logoPicture() {
    // The pixmap is 250×67, the same size as the logo label's geometry. The rounded frame is inset
    // one pixel so the 2-pixel pen stays inside the image.
    QPixmap p(250, 67);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0, 70, 140), 2));
    g.setBrush(QColor(225, 236, 248));
    g.drawRoundedRect(QRectF(1, 1, 248, 65), 8, 8);
    QFont big = g.font();
    big.setPointSize(16);
    big.setBold(true);
    g.setFont(big);
    g.setPen(QColor(0, 70, 140));
    g.drawText(QRect(0, 4, 250, 36), Qt::AlignCenter, "KV Research");
    QFont small = g.font();
    small.setPointSize(9);
    small.setBold(false);
    g.setFont(small);
    g.drawText(QRect(0, 38, 250, 24), Qt::AlignCenter, "Real-Time System DSP Updater");
    return p;
}

}  // namespace

// The flags keep only the title, system menu and close button. A close request is still refused
// while busy_ answers true.
TAutoUpdate::TAutoUpdate(std::function<bool()> busy, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      busy_(std::move(busy)) {
    setObjectName("AutoUpdate");
    setWindowTitle(kAppTitle);
    // The fixed 400×169 size fits the layout below. The bar at y 149 with height 20 ends exactly
    // at the bottom edge. The logo at x 75 with width 250 is centred (75 + 250 + 75 = 400).
    setFixedSize(400, 169);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* logo = new QLabel(this);
    logo->setObjectName("Logo");
    logo->setPixmap(logoPicture());
    logo->setGeometry(75, 40, 250, 67);

    auto* bar = new QWidget(this);
    bar->setObjectName("StatusBar");
    bar->setGeometry(0, 149, 400, 20);
    // The bar takes no input; it is not disabled as a widget, which would
    // grey its text and hide the progress.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The left panel is 275 wide, and the right one takes the remaining 400 − 275 = 125 pixels.
    // The progress bar sits inside the right panel, inset 2 px on the left and 8 px on the right
    // (125 − 10 = 115 wide).
    panel0_ = new QLabel(bar);
    panel0_->setObjectName("StatusPanel0");
    panel0_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel0_->setGeometry(0, 0, 275, 20);
    auto* panel1 = new QLabel(bar);
    panel1->setObjectName("StatusPanel1");
    panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    const int panel1Width = 400 - 275;
    panel1->setGeometry(275, 0, panel1Width, 20);
    progress_ = new QProgressBar(bar);
    progress_->setObjectName("ProgressBar");
    progress_->setGeometry(275 + 2, 4, panel1Width - 10, 13);
    progress_->setTextVisible(false);
    // The range 0..5 is only the starting state. The main form's progress() sets range and value
    // again on every report.
    progress_->setRange(0, 5);
    progress_->setValue(0);
    // The bar stays hidden until the first progress report makes it visible.
    progress_->setVisible(false);
}

// Changing a window flag on a shown widget hides it, so the flag is changed only when it differs.
// show() then brings the window back in either case, and raise() puts it in front.
void TAutoUpdate::showOnTop(bool onTop) {
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    show();
    raise();
}

void TAutoUpdate::setStatus(const std::string& text) { panel0_->setText(QString::fromStdString(text)); }

std::string TAutoUpdate::statusText() const { return panel0_->text().toStdString(); }

// Each showing starts blank: the previous run's status text and bar value are dropped. The bar's
// range and visibility stay as last set.
void TAutoUpdate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    panel0_->clear();
    progress_->setValue(0);
}

// With no busy function the window always closes. Otherwise a close request during an update is
// ignored, so the window stays until the work reports it is done.
void TAutoUpdate::closeEvent(QCloseEvent* event) {
    if (busy_ && busy_()) {
        event->ignore();
        return;
    }
    event->accept();
}

TRestoreItems::TRestoreItems(RestoreItems& items, std::function<bool()> saveAndRestoreDM, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      items_(items),
      dm_(std::move(saveAndRestoreDM)) {
    setObjectName("RestoreItems");
    setWindowTitle("Real-Time System Items to Restore");
    auto* top = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    // Builds one group box for the entries texts()[from, to) of the shared caption table. Under
    // them come a Select All and a Deselect All button that run the given actions.
    auto group = [&](const char* name, const char* title, std::size_t from, std::size_t to, const char* selectName,
                     const char* deselectName, std::function<void()> select, std::function<void()> deselect) {
        auto* g = new QGroupBox(title, this);
        g->setObjectName(name);
        auto* l = new QVBoxLayout(g);
        const auto& texts = RestoreItems::texts();
        for (std::size_t i = from; i < to; ++i) {
            const RestoreItems::Text& t = texts[i];
            auto* b = new QCheckBox(QString::fromUtf8(t.caption), g);
            b->setObjectName(t.name);
            b->setToolTip(QString::fromUtf8(t.hint));
            // A pointer to member lets one lambda shape serve every box: toggling writes the check
            // state into that entry's Box inside items_.
            RestoreItems::Box RestoreItems::*member = t.box;
            QObject::connect(b, &QCheckBox::toggled, this, [this, member](bool on) { (items_.*member).checked = on; });
            // Boxes are kept by object name for box() and refresh(). refresh() uses at(), so every
            // entry of texts() must be built by one of the groups, or it throws.
            boxes_[t.name] = b;
            l->addWidget(b);
        }
        auto* row = new QHBoxLayout;
        auto button = [&](const char* objectName, std::function<void()> run) {
            // The caption depends on which of the two names this call received.
            auto* p = new QPushButton(objectName == selectName ? "Select All" : "Deselect All", g);
            p->setObjectName(objectName);
            // After the action changes the items, refresh() copies their new checked and enabled
            // state back into every box.
            QObject::connect(p, &QPushButton::clicked, this, [this, run] {
                run();
                refresh();
            });
            row->addWidget(p);
        };
        button(selectName, std::move(select));
        button(deselectName, std::move(deselect));
        l->addLayout(row);
        groups->addWidget(g);
    };
    // The two groups split the caption table at index 5: entries 0–4 and 5–8. The first group's
    // Select All also passes the DM flag, which is false when no flag function was given.
    group("gbVireo4Info", "Vireo4 Information", 0, 5, "btnVireo4SelectAll", "btnVireo4DeselectAll",
          [this] { items_.btnVireo4SelectAllClick(dm_ && dm_()); }, [this] { items_.btnVireo4DeselectAllClick(); });
    group("gbPetilux", "Petilux 2 Information", 5, 9, "btnHarwickSelectAll", "btnHarwickDeselectAll",
          [this] { items_.btnHarwickSelectAllClick(); }, [this] { items_.btnHarwickDeselectAllClick(); });
    top->addLayout(groups);
    auto* info = new QPlainTextEdit(this);
    info->setObjectName("mInfo");
    info->setReadOnly(true);
    QString text;
    for (const auto& line : RestoreItems::infoLines()) text += QString::fromStdString(line) + "\n";
    // Drops the newline after the last info line. On an empty list, chop(1) on the empty string
    // does nothing.
    text.chop(1);
    info->setPlainText(text);
    // The height fits ten lines of the current font plus 12 pixels for frame and margins.
    info->setFixedHeight(info->fontMetrics().lineSpacing() * 10 + 12);
    top->addWidget(info);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOk");
    ok->setToolTip("Preform the indicated restorations");
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    top->addWidget(ok, 0, Qt::AlignHCenter);
    refresh();
}

// Returns nullptr for a name that no group built.
QCheckBox* TRestoreItems::box(const char* name) const {
    auto it = boxes_.find(name);
    return it == boxes_.end() ? nullptr : it->second;
}

// The blocker stops setChecked from firing toggled, which would write the same value back into
// items_ through the member lambda.
void TRestoreItems::refresh() {
    for (const RestoreItems::Text& t : RestoreItems::texts()) {
        QCheckBox* b = boxes_.at(t.name);
        const RestoreItems::Box& state = items_.*(t.box);
        const QSignalBlocker quiet(b);
        b->setChecked(state.checked);
        b->setEnabled(state.enabled);
    }
}

// FormShow prepares the items for this showing, reading the DM flag now. refresh() then mirrors
// that state into the boxes before the dialog runs.
int TRestoreItems::showModal() {
    items_.FormShow(dm_ && dm_());
    refresh();
    return kvui::execDialog(this);
}

}  // namespace dspflash
