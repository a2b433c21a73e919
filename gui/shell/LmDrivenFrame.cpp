/*
 * Drives the main frame from an LM script as a user would. Commands go through the frame's command
 * table, or click the visible button whose object name is the control id. Text is typed into
 * visible edit boxes, and tabs, plates and scatter graphs receive synthetic mouse clicks.
 * Conditions are read from the current instrument slot and the shown widgets. A report is printed
 * by installing ReportAnswers as the modal and print seams for the one print command.
 * installLmDriver plays the script on the first event-loop turn and stores the exit code through
 * the caller's reference.
 */
#include "gui/shell/LmDrivenFrame.h"

#include "communication/utilities/Logger.h"
#include "analysis/AnalysisGroup.h"
#include "analysis/AnalysisGroupSet.h"
#include "gui/kit/Curvexgraphctrl1.h"
#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/Wellmap.h"
#include "gui/results/AnalysisView.h"
#include "gui/results/CFrmAnalysis.h"
#include "gui/results/CFrmMC.h"
#include "gui/results/CFrmQuant.h"
#include "gui/results/DialogQuantGraphs.h"
#include "gui/results/MCView.h"
#include "gui/results/QuantView.h"
#include "gui/run/DlgSwitch.h"
#include "gui/shell/MainFrame.h"
#include "gui/shell/MainMenus.h"
#include "gui/app/SlotTable.h"
#include "gui/shell/Startup.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool fileExists(const std::string& path) {
    struct stat st {};
    // Any existing path counts, a directory included, because only stat's success is tested.
    return ::stat(path.c_str(), &st) == 0;
}

// The column of a table whose heading (row 0) is `heading`; -1 when none is.
int columnOf(const GridCtrl* grid, const char* heading) {
    // Only the heading row 0 is searched, and the first column whose text matches wins.
    for (int c = 0; c < grid->GetColumnCount(); ++c)
        if (grid->GetItemText(0, c) == heading) return c;
    return -1;
}

// The report's two dialogs answered as the user answers them: Print in the
// report dialog, and the print form printing into `pdf` through the print
// seam. Other dialogs and print questions go to the seams in force.
class ReportAnswers : public kvui::ModalDialogs, public kvui::PrintDialogs {
public:
    // modal and print are the seams that were in force before, and every request this class does
    // not answer is handed to them.
    ReportAnswers(std::string pdf, std::string page, std::shared_ptr<kvui::ModalDialogs> modal,
                  std::shared_ptr<kvui::PrintDialogs> print)
        : pdf_(std::move(pdf)), page_(std::move(page)), modal_(std::move(modal)), print_(std::move(print)) {}

    int run(const kvui::ModalRequest& request) override {
        auto* dialog = static_cast<QDialog*>(request.dialog);
        if (auto* html = dynamic_cast<DlgHTMLExport*>(dialog)) {
            // If the dialog lacks control 1608 it is rejected without any click; control 1124,
            // when present, is cleared before the click.
            auto* toFile = kvui::findControl<QCheckBox>(html, 1124);
            auto* print = kvui::findControl<QPushButton>(html, 1608);
            if (!print) return kvui::DialogRejected;
            if (toFile) toFile->setChecked(false);
            print->click();
            // The answer comes from the dialog's own result after the click, not from the click
            // itself.
            return html->result() == QDialog::Accepted ? kvui::DialogAccepted : kvui::DialogRejected;
        }
        if (auto* form = dynamic_cast<DialogPrintForm*>(dialog)) {
            // The page as it goes to the printer (its folder goes after).
            if (!page_.empty()) pageKept_ = kvplat::copyFile(form->Document(), page_, &pageWhy_);
            form->show();
            // Waits up to 120000 ms for the form to finish printing, pumping events between checks
            // so the printing can progress. A timeout is not treated as failure here; printed_
            // records the outcome.
            kvui::seams().clock->waitUntil([form] { return !form->printPending(); }, 120000,
                                           [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }, 20);
            printed_ = form->printed();
            form->hide();
            // Accepted whether or not anything printed; report() checks printed() afterwards.
            return kvui::DialogAccepted;
        }
        return modal_->run(request);
    }
    kvui::PrintAnswer ask(const kvui::PrintRequest& request) override {
        // Only the first print question gets the PDF path; later ones go to the previous seam.
        if (asked_) return print_->ask(request);
        asked_ = true;
        return kvui::PrintAnswer{true, pdf_};
    }
    bool printed() const { return printed_; }
    bool pageKept(std::string& why) const {
        why = pageWhy_.empty() ? "the page printed was not kept" : "the page printed was not kept: " + pageWhy_;
        return pageKept_;
    }

private:
    std::string pdf_, page_;
    bool pageKept_ = false;
    std::string pageWhy_;
    std::shared_ptr<kvui::ModalDialogs> modal_;
    std::shared_ptr<kvui::PrintDialogs> print_;
    bool asked_ = false;
    bool printed_ = false;
};

// The button of control id `id` the user sees: on the run-control panel
// or on the view shown (its OK and Cancel, say); nullptr when none is shown.
QAbstractButton* shownButton(QWidget& frame, int id) {
    // Controls carry their decimal id as object name; among same-named buttons the first visible
    // one is used.
    const QString name = QString::number(id);
    for (QAbstractButton* b : frame.findChildren<QAbstractButton*>(name))
        if (b->isVisible()) return b;
    return nullptr;
}

// A result window's tables as the user brings them up: its "Calculations"
// tab, with every well and set shown (the radio button `showAll`).
void showAllResults(QWidget* window, int showAll) {
    if (auto* tabs = window->findChild<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "Calculations") tabs->setCurrentIndex(i);
    if (auto* all = kvui::findControl<QAbstractButton>(window, showAll); all && !all->isChecked()) all->click();
    QApplication::processEvents();
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

int LmDrivenFrame::viewKind(const std::string& name) {
    const struct {
        const char* name;
        int kind;
    } views[] = {{"master", ViewMaster}, {"status", ViewStatus}, {"protocol", ViewProtocol}, {"plate", ViewPlate},
                 {"quant", ViewQuant},   {"melt", ViewMelt},     {"analysis", ViewAnalysis}};
    for (const auto& v : views)
        if (name == v.name) return v.kind;
    // Unknown names give 0, so a View condition with an unknown name holds only when
    // currentViewKind is 0.
    return 0;
}

DriveCommandResult LmDrivenFrame::runCommand(int id) {
    kvui::CommandTable& table = frame_.commands();
    // Commands in the table take precedence over buttons; a run that returns false is reported as
    // Disabled.
    if (table.action(id)) return table.run(id) ? DriveCommandResult::Ran : DriveCommandResult::Disabled;
    // The buttons the user sees: the run-control panel's (Run, Stop, Pause,
    // Skip and the view buttons) and the shown view's, clicked as the user
    // clicks them.
    QAbstractButton* button = shownButton(frame_, id);
    // No visible button means Unknown, which is checked before Disabled.
    if (!button) return DriveCommandResult::Unknown;
    if (!enabled(id)) return DriveCommandResult::Disabled;
    button->click();
    return DriveCommandResult::Ran;
}

bool LmDrivenFrame::enabled(int id) {
    kvui::CommandTable& table = frame_.commands();
    if (QAction* action = table.action(id)) {
        // Refreshing the action first makes isEnabled reflect the current state rather than the
        // last update.
        table.update(id);
        return action->isEnabled();
    }
    QAbstractButton* button = shownButton(frame_, id);
    if (!button || !button->isEnabled()) return false;
    CDlgSwitch* panel = theSlotTable().panel;
    const bool onPanel = panel && panel->isAncestorOf(button);
    // A button on the run-control panel must also pass the panel's IsButtonEnabled; other buttons
    // need only be visible and enabled.
    return !onPanel || panel->IsButtonEnabled(id);
}

bool LmDrivenFrame::type(int id, const std::string& text, std::string& why) {
    QLineEdit* edit = nullptr;
    // Unlike shownButton, the last visible edit box with this id wins.
    for (QLineEdit* e : frame_.findChildren<QLineEdit*>(QString::number(id)))
        if (e->isVisible()) edit = e;
    if (!edit) {
        why = "no such edit box shown";
        return false;
    }
    if (!edit->isEnabled() || edit->isReadOnly()) {
        why = "the edit box is disabled";
        return false;
    }
    // As typed over a selection of the whole text.
    edit->setFocus();
    edit->selectAll();
    // insert replaces the selection, so the text replaces the whole content: typing "12" into a
    // box showing "5" leaves "12".
    edit->insert(QString::fromStdString(text));
    return true;
}

bool LmDrivenFrame::openDocument(const std::string& path, std::string& why) {
    if (!fileExists(path)) {
        why = "no such file";
        return false;
    }
    // The kind is checked before loading, so a non-document file fails with its own reason.
    if (startupDocumentKind(path) == DocNone) {
        why = "not a document";
        return false;
    }
    if (!loadStartupDocument(path)) {
        why = "not opened";
        return false;
    }
    return true;
}

bool LmDrivenFrame::holds(const DriveCondition& c) {
    InstrumentSlot& slot = curSlot();
    switch (c.kind) {
    case DriveConditionKind::Slot:
        // Any other value never holds.
        return (c.value == "idle" && slot.state == SlotIdle) || (c.value == "watching" && slot.state == SlotWatching) ||
               (c.value == "showing" && slot.state == SlotShowingRun);
    case DriveConditionKind::Ended:
        // The run is over and its data file is the slot's document.
        return slot.state == SlotShowingRun && !(slot.statusView && slot.statusView->IsWatching()) &&
               !slot.dataRecord.path.empty() && fileExists(slot.dataRecord.path);
    case DriveConditionKind::View: return theSlotTable().currentViewKind == viewKind(c.value);
    case DriveConditionKind::File: return fileExists(c.value);
    // atoi turns a non-numeric value into id 0.
    case DriveConditionKind::Enabled: return enabled(std::atoi(c.value.c_str()));
    case DriveConditionKind::Panel: return panelStatus() == c.value;
    case DriveConditionKind::Text: {
        std::string text, why;
        // Here c.number is the control id and c.value the expected text; a missing control makes
        // the condition false.
        return controlText(c.number, text, why) && text == c.value;
    }
    // Holds once at least c.number plate reads exist: with c.number 40, 39 reads fail and 40 pass.
    case DriveConditionKind::Reads: return slot.run.hasRun() && slot.run.getPlateReadCount() >= c.number;
    }
    // Reached only for a kind outside the cases above.
    return false;
}

std::string LmDrivenFrame::panelStatus() {
    CDlgSwitch* panel = theSlotTable().panel;
    QLabel* status = panel ? kvui::findControl<QLabel>(panel, kIdStatusValue) : nullptr;
    // Empty when there is no panel or it has no status label.
    return status ? status->text().toStdString() : std::string();
}

// Handles pending events for at most 20 ms per call.
void LmDrivenFrame::pump() { QApplication::processEvents(QEventLoop::AllEvents, 20); }

namespace {

// A click as the user's: the pointer moved there, the left button pressed
// and released.
void clickAt(QWidget* widget, const QPointF& at) {
    // The event carries both the local point and its screen position, derived from the widget's
    // own placement.
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers synchronously to this widget itself, not to a child under the point.
    QApplication::sendEvent(widget, &move);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

}  // namespace

bool LmDrivenFrame::showTab(const std::string& title, std::string& why) {
    const QString wanted = QString::fromStdString(title).trimmed();
    for (QTabWidget* tabs : frame_.findChildren<QTabWidget*>()) {
        if (!tabs->isVisible()) continue;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i).trimmed() != wanted) continue;
            if (!tabs->isTabEnabled(i)) {
                why = "the tab is disabled";
                return false;
            }
            // As the user's click on it.
            tabs->tabBar()->setCurrentIndex(i);
            QApplication::processEvents();
            return true;
        }
    }
    why = "no such tab shown";
    return false;
}

bool LmDrivenFrame::selectAllWells(int id, std::string& why) {
    InstrumentSlot& slot = curSlot();
    // The quant, melt and analysis windows are each checked; a view without a window leaves its
    // entry null.
    CWellmap* plates[3] = {};
    if (auto* v = dynamic_cast<CFrmQuantView*>(slot.quantView); v && v->window()) plates[0] = v->window()->m_plate;
    if (auto* v = dynamic_cast<CFrmMCView*>(slot.meltView); v && v->window()) plates[1] = v->window()->m_plate;
    if (auto* v = dynamic_cast<CFrmAnalysisView*>(slot.analysisView); v && v->window())
        plates[2] = v->window()->m_pPlate;
    CWellmap* plate = nullptr;
    for (CWellmap* p : plates) {
        QWidget* w = p ? p->widget() : nullptr;
        // The plate must be visible and named by the id; if several match, the last one checked
        // wins.
        if (w && w->isVisible() && w->objectName() == QString::number(id)) plate = p;
    }
    if (!plate) {
        why = "no such plate shown";
        return false;
    }
    QWidget* widget = plate->widget();
    // For example, 8 rows by 12 columns give 96 wells to check.
    const int wells = plate->Getrows() * plate->Getcolumns();
    auto allSelected = [plate, wells] {
        for (int w = 0; w < wells; ++w)
            if (plate->Getselectable(w) && !plate->Getselection(w)) return false;
        return true;
    };
    // A plate already fully selected gets no clicks, since a click could change its selection.
    if (allSelected()) return true;
    // The corner cell heads the row and column headings, at the plate's top
    // left: the first cell a pointer moving down the diagonal from the top
    // left meets. It is clicked where the pointer finds it.
    const int reach = std::min(widget->width(), widget->height());
    for (int k = 0; k < reach; ++k) {
        clickAt(widget, QPointF(k, k));
        if (allSelected()) {
            QApplication::processEvents();
            return true;
        }
    }
    why = "the plate's corner selects no wells";
    return false;
}

bool LmDrivenFrame::encircle(int id, std::string& why) {
    auto* view = dynamic_cast<CFrmAnalysisView*>(curSlot().analysisView);
    CFrmAnalysis* analysis = view ? view->window() : nullptr;
    CCurvexgraphctrl1* scatter = analysis ? analysis->m_pScatter : nullptr;
    QWidget* widget = scatter ? scatter->widget() : nullptr;
    if (!widget || !widget->isVisible() || widget->objectName() != QString::number(id)) {
        why = "no such scatter graph shown";
        return false;
    }
    // The points where the user sees them: the dark discs of the picture,
    // told from lines and letters by a dark square of 7 x 7 pixels inside.
    const QImage picture = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    auto dark = [&picture](int x, int y) {
        const QRgb p = picture.pixel(x, y);
        // Dark means every channel is below 64.
        return qRed(p) < 64 && qGreen(p) < 64 && qBlue(p) < 64;
    };
    constexpr int kDisc = 7;
    QPoint lowest(-1, -1), highest(-1, -1);
    // The scan is row by row and keeps each 7 x 7 window inside the picture: x + 7 must not exceed
    // the width.
    for (int y = 0; y + kDisc <= picture.height(); ++y)
        for (int x = 0; x + kDisc <= picture.width(); ++x) {
            bool disc = true;
            for (int j = 0; j < kDisc && disc; ++j)
                for (int i = 0; i < kDisc && disc; ++i) disc = dark(x + i, y + j);
            if (!disc) continue;
            const QPoint centre(x + kDisc / 2, y + kDisc / 2);
            // highest is the first square found, the topmost; lowest is the last, on the bottom
            // row of squares, rightmost there.
            if (highest.y() < 0) highest = centre;
            lowest = centre;
        }
    if (lowest.y() < 0 || lowest == highest) {
        why = "the scatter shows too few points";
        return false;
    }
    // The width: beside the line between the foci, half-way along it.
    const QPointF a(lowest), b(highest);
    const QPointF along = b - a;
    const qreal length = std::hypot(along.x(), along.y());
    const QPointF side = QPointF(-along.y(), along.x()) * (16.0 / length);
    clickAt(widget, a);
    clickAt(widget, b);
    clickAt(widget, (a + b) / 2 + side);
    QApplication::processEvents();
    const int list = analysis->GroupList();
    const int groups = list >= 0 && analysis->m_pGroupSet ? analysis->m_pGroupSet->getGroupCount(list) : 0;
    // The ellipse's group is taken to be the last group of the list GroupList returns; a negative
    // list or a missing group set gives 0 groups.
    const std::string key = groups > 0 ? analysis->m_pGroupSet->getGroup(list, groups - 1).getKey() : std::string();
    // Success needs at least one point inside that group's ellipse.
    if (groups == 0 || scatter->GetEllipseNumContained(key) == 0) {
        why = "the ellipse holds no point";
        return false;
    }
    return true;
}

bool LmDrivenFrame::grab(const std::string& view, const std::string& png, std::string& why) {
    if (theSlotTable().currentViewKind != viewKind(view)) {
        why = "the view is not shown";
        return false;
    }
    // Repainting first makes the grab show the current state.
    frame_.repaint();
    const QPixmap picture = frame_.grab();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded as PNG in memory, then written by saveFile, which fills why on
    // failure.
    if (picture.isNull() || !picture.save(&buffer, "PNG")) {
        why = "no picture";
        return false;
    }
    return kvplat::saveFile(png, std::string(bytes.constData(), size_t(bytes.size())), &why);
}

bool LmDrivenFrame::report(const std::string& view, const std::string& pdf, const std::string& page,
                           std::string& why) {
    if (theSlotTable().currentViewKind != viewKind(view)) {
        why = "the view is not shown";
        return false;
    }
    // Old files are removed first so that a PDF or page left from an earlier run cannot pass the
    // checks below.
    std::remove(pdf.c_str());
    if (!page.empty()) std::remove(page.c_str());
    // A copy of the current seams; answers forwards every request it does not handle to them.
    const kvui::SeamSet current = kvui::seams();
    auto answers = std::make_shared<ReportAnswers>(pdf, page, current.modalDialogs, current.printDialogs);
    kvui::SeamSet set;
    set.modalDialogs = answers;
    set.printDialogs = answers;
    {
        // The seams are restored when this block ends, on the early return too.
        kvui::ScopedSeams use(set);
        if (!frame_.commands().run(mainid::kPrintReport)) {
            why = "Print HTML Report is disabled";
            return false;
        }
    }
    std::string head;
    // Failure unless the form printed and the PDF file reads within 1 << 28 bytes (256 MiB) and
    // starts with "%PDF".
    if (!answers->printed() || !kvplat::readFileBounded(pdf, head, size_t(1) << 28) || head.compare(0, 4, "%PDF") != 0) {
        why = "no report printed";
        return false;
    }
    // With no page requested, only the PDF is checked.
    return page.empty() || answers->pageKept(why);
}

bool LmDrivenFrame::controlText(int id, std::string& text, std::string& why) {
    const QString name = QString::number(id);
    // The first visible label, edit box or button with this id is used; widgets of other types are
    // skipped.
    for (QWidget* w : frame_.findChildren<QWidget*>(name)) {
        if (!w->isVisible()) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text().toStdString();
        else if (auto* edit = qobject_cast<QLineEdit*>(w)) text = edit->text().toStdString();
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text().toStdString();
        else continue;
        return true;
    }
    why = "no label, edit box or button " + std::to_string(id) + " shown";
    return false;
}

bool LmDrivenFrame::results(std::vector<std::string>& lines, std::string& why) {
    InstrumentSlot& slot = curSlot();
    auto* quantView = dynamic_cast<CFrmQuantView*>(slot.quantView);
    auto* meltView = dynamic_cast<CFrmMCView*>(slot.meltView);
    CFrmQuant* quant = quantView ? quantView->window() : nullptr;
    CFrmMC* melt = meltView ? meltView->window() : nullptr;
    // Both views must have their set tables, since each result line joins the two.
    if (!quant || !quant->m_setGrid) {
        why = "no quantitation view";
        return false;
    }
    if (!melt || !melt->m_setGrid) {
        why = "no melting-curve view";
        return false;
    }
    // 1327 and 1547 are the show-all buttons of the quantitation and melting-curve windows.
    showAllResults(quant, 1327);
    showAllResults(melt, 1547);
    const GridCtrl* q = quant->m_setGrid;
    const GridCtrl* m = melt->m_setGrid;
    // Columns are found by heading, so their order in the tables does not matter.
    const int qSet = columnOf(q, "Set"), qDye = columnOf(q, "Dye"), qCt = columnOf(q, "C(t)");
    const int mSet = columnOf(m, "Set"), mDye = columnOf(m, "Dye"), mTm = columnOf(m, "Tm");
    if (qSet < 0 || qDye < 0 || qCt < 0 || mSet < 0 || mDye < 0 || mTm < 0) {
        why = "the set tables lack their columns";
        return false;
    }
    const std::vector<std::string>& dyes = quant->GetDyeNames();
    // Row 0 holds the headings and is skipped.
    for (int r = 1; r < q->GetRowCount(); ++r) {
        const std::string set = q->GetItemText(r, qSet), dye = q->GetItemText(r, qDye);
        std::string tm = "-";
        for (int k = 1; k < m->GetRowCount(); ++k)
            if (m->GetItemText(k, mSet) == set && m->GetItemText(k, mDye) == dye) tm = m->GetItemText(k, mTm);
        double threshold = 0;
        // Dye names and applied dye options are paired by index, bounded by both sizes; an
        // unmatched dye gives threshold 0.
        for (size_t d = 0; d < dyes.size() && d < quant->m_appliedDyeOpts.size(); ++d)
            if (dyes[d] == dye) threshold = quant->m_appliedDyeOpts[d].threshold;
        const std::string shown = q->GetItemText(r, qCt);
        const std::string ct = shown.empty() ? std::string("-") : shown;
        // For example, dye D1, set S1, C(t) 23.45, Tm 82.10 and threshold 0.2 give
        // "result\tD1\tS1\tC(t) 23.45\tTm 82.10\tthreshold 0.20".
        lines.push_back("result\t" + dye + "\t" + set + "\tC(t) " + ct + "\tTm " + tm + "\tthreshold " +
                        number(threshold));
    }
    if (lines.empty()) {
        why = "the quantitation view shows no well sets";
        return false;
    }
    const QLabel* equation = quant->m_graphsPane ? quant->m_graphsPane->m_equation : nullptr;
    // The standard line ends after the tab when there is no equation label.
    lines.push_back("standard\t" + (equation ? equation->text().toStdString() : std::string()));
    return true;
}

void LmDrivenFrame::closeFrame() {
    // The request is recorded even when the frame is already hidden, so the driver's final check
    // still applies.
    closeAsked_ = true;
    if (!frame_.isVisible()) return;
    // The Exit command goes first; only when it cannot run is the frame closed directly.
    if (!frame_.commands().run(mainid::kExit)) frame_.close();
}

// The close sequence hides the frame once it has accepted (and ends the
// event loop); a refused close leaves it shown.
bool LmDrivenFrame::closed() { return !frame_.isVisible(); }

void installLmDriver(CMainFrame& frame, int& code) {
    const std::string path = lmDriveFile();
    // Without a drive file no driver is installed.
    if (path.empty()) return;
    auto say = [](const std::string& line) {
        // say writes to stderr and the log, out only to stdout.
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        LogDiag(line.c_str());
    };
    auto out = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    // The steps begun go to the log only; failures are said as well.
    auto progress = [](const std::string& line) { LogDiag(line.c_str()); };
    // A zero-delay shot runs once the event loop starts. frame and code are captured by reference,
    // so both must outlive the loop.
    QTimer::singleShot(0, &frame, [&frame, &code, path, say, out, progress] {
        LmDriver driver(say, out, progress);
        LmDrivenFrame driven(frame);
        if (!driver.load(path)) {
            // A script that fails to load ends with code 1 and asks the frame to close.
            code = 1;
            driven.closeFrame();
        } else {
            code = driver.play(driven);
        }
        // A frame that stayed open (its close refused) ends the program all the same.
        if (driven.closeAsked() && frame.isVisible()) {
            say("LM driver: the frame did not close");
            // A clean script result still becomes 1 when the frame refused to close.
            if (code == 0) code = 1;
            QApplication::exit(code);
        }
    });
}
