/*
 * Builds and runs the dye calibration wizard as a modal sheet of six pages in fixed order: intro,
 * empty-plate acquisition, empty-well data, dye-plate acquisition, filled-well data and a finish
 * page. The intro checks the plate type, layout and dye name, can copy an existing calibration
 * file into the run folder and mark the passes as done, and then calls SetupPageFlow, which picks
 * a two-plate or one-plate route from the layout's per-well dyes. For one machine type the intro
 * is removed and fixed names are used, so the logical page numbers kept by pages go through
 * pageIndex. The sheet ends status monitoring when built; when destroyed it cancels running
 * acquisitions, destroys the RIP and restarts monitoring. Finishing calibrates and can restart the
 * sheet for another dye.
 */
#include "gui/run/DyeCalWizard.h"

#include "communication/utilities/Logger.h"
#include "core/CzvkFile.h"
#include "core/FixUnusedPrSpace.h"
#include "core/PlateSet.h"
#include "core/RIP.h"
#include "gui/documents/DocumentFiles.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/run/RunWiring.h"
#include "gui/run/ServerLaunch.h"
#include "gui/run/StatusMonitor.h"
#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/ProcessNames.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace {

// True only for an existing regular file; a folder at the path counts as absent.
bool fileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An editable box returns the typed text here, not only a listed item.
std::string text(const QComboBox* box) { return box->currentText().toStdString(); }

// The underscore is barred because calibration files are named "<dye>_<plate>", and the intro
// splits such names at the first underscore.
constexpr const char* kForbidden = "\\/:*?\"<>|_";

bool hasForbidden(const std::string& name) { return name.find_first_of(kForbidden) != std::string::npos; }

constexpr const char* kForbiddenLines =
    "          \\ / : * ? \" < > | _\n"
    "     Please choose a name that doesn't use any\n"
    "     of these characters.\n";

}  // namespace

// ----------------------------------------------------------------- context

DyeCalContext ShellDyeCalContext() {
    // Fills the context from the application's own paths and status functions; the options
    // callback reads appPaths() when it is called, not when the context is built.
    DyeCalContext c;
    c.ripPath = CurrentRipPath();
    c.serverName = kvproc::kBenchrun;
    c.unitOptionFile = appPaths().unitOptionFile;
    c.unitName = appPaths().unitName;
    c.appFolder = appPaths().appFolder;
    c.unitDyeFolder = appPaths().unitDyeFolder;
    c.loadUnitOptions = [](OptionMap& options) {
        return FTloadUnitOptions(appPaths().unitOptionFile, appPaths().unitName, options);
    };
    c.endStatus = [] { return endStatus(false); };
    c.initStatus = [] { return initStatus(true); };
    c.setServerUp = [](bool up) {
        if (StatusMonitor* m = statusMonitor()) m->setConnected(up);
    };
    return c;
}

int RunDyeCalibrationWizard(QWidget* parent) { return RunDyeCalibrationWizard(parent, ShellDyeCalContext()); }

int RunDyeCalibrationWizard(QWidget* parent, const DyeCalContext& context) {
    // Without an instrument there is no run directory to work in.
    if (context.ripPath.empty() || context.unitDyeFolder.empty()) {
        LogDiag("RunDyeCalibrationWizard(): no instrument is selected.");
        return kvui::DialogRejected;
    }
    // The sheet is owned here and destroyed after DoModal returns, so its destructor cleanup runs
    // before the result is passed back. Unit options must be loaded before InitPageTexts.
    auto sheet = std::make_unique<CDyeCalWizard>("Lumetra Monitor Dye Calibration", context, parent);
    if (context.loadUnitOptions) context.loadUnitOptions(sheet->options);
    sheet->InitPageTexts();
    return sheet->DoModal();
}

// ------------------------------------------------------------------- sheet

CDyeCalWizard::CDyeCalWizard(const std::string& caption, const DyeCalContext& context, QWidget* parent)
    : CCalibrationWizard(caption, parent), context_(context) {
    options.setSeparator(';');
    AddPages();
    resize(560, 470);
    // Status monitoring is ended for the life of the sheet; the destructor restarts it through
    // initStatus.
    if (context_.endStatus) context_.endStatus();
}

CDyeCalWizard::~CDyeCalWizard() {
    // No worker outlives the sheet: a running pass is cancelled and ended.
    for (CDyeCalDAQ* page : {daq1_, daq3_}) {
        if (page && page->workerRunning()) {
            RIP rip(context_.ripPath);
            // Each running pass is marked "cancel" in the RIP and then waited for, so the destroy
            // below never runs under a live worker.
            rip.mark("cancel");
            page->WaitForWorker(-1);
        }
    }
    RIP rip(context_.ripPath);
    rip.destroy();
    // A failed restart is logged and reported, but it cannot stop the sheet from closing.
    if (context_.initStatus && !context_.initStatus()) {
        LogDiagF("%s:%i: initStatus failed.", "DyeCalWizard", 74);
        MessageBoxf("Unfortunately, status monitoring could not be restarted.");
    }
}

// Pages are added in a fixed order, and their positions 0 to 5 are the logical page numbers used
// by nextPage, backPage, Acquired and pageIndex. data4 also gets the empty scans as references,
// which makes its baselined box appear.
void CDyeCalWizard::AddPages() {
    intro_ = new CDyeCalIntro(this);
    daq1_ = new CDyeCalDAQ(this);
    data2_ = new CDyeCalData(this);
    daq3_ = new CDyeCalDAQ(this);
    data4_ = new CDyeCalData(this);
    done_ = new CDyeCalDone(this);
    for (WizardPage* p : std::initializer_list<WizardPage*>{intro_, daq1_, data2_, daq3_, data4_, done_}) AddPage(p);
    calFileName = "caldata";
    daq1_->firstScanName = "empty0";
    daq1_->secondScanName = "empty180";
    daq3_->firstScanName = "dye0";
    daq3_->secondScanName = "dye180";
    data2_->firstScan = "empty0";
    data2_->secondScan = "empty180";
    data4_->firstScan = "dye0";
    data4_->secondScan = "dye180";
    data4_->firstReference = "empty0";
    data4_->secondReference = "empty180";
}

// Logical numbers count the intro as 0. Once InitPageTexts removes the intro, each number shifts
// down by one, so logical page 3 becomes sheet index 2.
int CDyeCalWizard::pageIndex(int page) const { return intro_ ? page : page - 1; }

bool CDyeCalWizard::GoToPage(int page) { return SetActivePage(pageIndex(page)); }

std::string CDyeCalWizard::calFilePath() const { return context_.ripPath + "/" + calFileName; }

std::string CDyeCalWizard::familyFolder() const { return ServerFamilyFolder(context_.unitOptionFile); }

// Dye "FAM" and plate "P1" give unitDyeFolder + "/FAM_P1".
std::string CDyeCalWizard::calibrationPath(const std::string& dye, const std::string& plate) const {
    return context_.unitDyeFolder + "/" + dye + "_" + plate;
}

// Sets instructions, headers and page flow for the machine type. It must run after AddPages, as
// RunDyeCalibrationWizard does.
void CDyeCalWizard::InitPageTexts() {
    for (CDyeCalDAQ* p : {daq1_, daq3_}) {
        p->EnableGoButtons(1, 0);
        p->SetProgress(0, "");
    }
    SetWizardMode();
    // This machine type uses fixed dye and plate names, one empty pass without rotation, a
    // two-pass dye read, the default page order everywhere, and no offer of another dye.
    if (MachType() == "Lumetra") {
        const std::string header = "Lumetra calibration.";
        daq1_->header = daq3_->header = header;
        data2_->header = data4_->header = header;
        done_->header = header;
        dyeName = "norms";
        plateType = "zero";
        daq1_->SetInstructions(
            "\n\nThe instrument needs to be empty for this step.\n\nIf there is"
            " a plate in the instrument, please remove it.  Then"
            " click on the button below to begin acquiring data.",
            "\n\nThere is no rotation for this step.");
        daq3_->SetInstructions(
            "\n\nPlease place your calibration plate in the instrument"
            " and click on the button below.\n\n",
            "\n\nPlease remove the calibration plate, rotate it 180 degrees,"
            " and place it back in the instrument.\n\n"
            "Click on the button immediately below to continue when you are ready.");
        daq1_->twoPass = false;
        daq1_->backAllowed = false;
        daq3_->twoPass = true;
        daq3_->backAllowed = true;
        data2_->show180 = false;
        data4_->show180 = true;
        for (CDyeCalDAQ* p : {daq1_, daq3_}) p->nextPage = p->backPage = -1;
        for (CDyeCalData* p : {data2_, data4_}) p->nextPage = p->backPage = -1;
        done_->noMoreDyes = true;
        SetTitle("Calibration Wizard");
        // Removing the intro and clearing intro_ makes pageIndex subtract one and lets Restart
        // skip the intro boxes; both must happen before the return.
        RemovePage(0);
        intro_ = nullptr;
        return;
    }
    intro_->introText =
        "Welcome to dye calibration.\n\n\n"
        "In order to calibrate your instrument for a given fluorophore"
        " you will need to acquire data from one or two plates with sealed empty wells and"
        " sealed wells containing your fluorophore."
        "  When using two plates, it is strongly recommended that you use the same plate for both"
        " data acquisitions.\n\n\n"
        "Please select or enter a plate type, plate layout, and fluorophore name (if necessary) below to begin.";
    daq1_->SetInstructions(
        "\n\nPlease insert your sealed empty plate into the instrument and"
        " click on the button below to begin acquiring data.",
        "\n\nNow remove your plate, rotate it 180 degrees, and"
        " place it back in the instrument.\n\n"
        "Click on the button below to continue when you are ready.");
    daq3_->SetInstructions(
        "Please place your sealed dye calibration plate in the instrument"
        " and click on the button below.\n\n"
        "This plate should contain the fluorophore(s) to which you are"
        " currently calibrating the instrument.\n",
        "\nPlease remove the dye calibration plate, rotate it 180 degrees,"
        " and place it back in the instrument.\n\n"
        "Click on the button immediately below to continue when you are ready.");
    SetTitle("Dye Calibration Wizard");
}

// Resets every page link and pass flag to the two-plate route. It then switches to the one-plate
// route when the layout assigns dyes per well and leaves at least one well empty, so it must run
// after OnSelchangeLayout has filled wellDyes.
void CDyeCalWizard::SetupPageFlow() {
    if (intro_) intro_->nextPage = -1;
    daq1_->twoPass = false;
    daq3_->twoPass = false;
    daq3_->backAllowed = true;
    daq3_->nextPage = daq3_->backPage = -1;
    for (CDyeCalData* p : {data2_, data4_}) {
        p->nextPage = p->backPage = -1;
        p->show180 = false;
    }
    data2_->firstScan = "empty0";
    data2_->secondScan = "empty180";
    data2_->firstReference.clear();
    data2_->secondReference.clear();

    const int n = static_cast<int>(wellDyes.size());
    const bool anyEmpty = std::any_of(wellDyes.begin(), wellDyes.end(), [](const std::string& d) { return d.empty(); });
    // With no per-well layout, or a plate whose wells are all filled, the two-plate route stays.
    if (n < 1 || !anyEmpty) return;
    // One plate: the empty wells are read from the dye plate.
    data2_->firstScan = "dye0";
    data2_->secondScan = "dye180";
    // The one-plate route skips the empty-plate pass: intro, then dye acquisition (3), empty-well
    // data (2), filled-well data (4) and done, with back links reversing that path.
    if (intro_) intro_->nextPage = 3;
    daq3_->nextPage = 2;
    daq3_->backPage = 0;
    data2_->backPage = 3;
    data2_->nextPage = 4;
    data4_->backPage = 2;
    // A second, rotated pass is kept only when no well and its counterpart from the other end (i
    // and n-1-i) are both filled. Dyes {FAM, "", "", ""} pair 0 with 3 and 1 with 2, each pair has
    // an empty member, so twoPass is true.
    bool mirrored = true;
    for (int i = 0; i < (n + 1) / 2; ++i)
        if (!wellDyes[size_t(i)].empty() && !wellDyes[size_t(n - 1 - i)].empty()) mirrored = false;
    daq3_->twoPass = mirrored;
}

// Clears the intro boxes and returns to the first page. Only the dye pass is reset, so the
// empty-plate scans stay marked as acquired and can be reused.
void CDyeCalWizard::Restart() {
    if (intro_) {
        intro_->plateBox()->setEditText(QString());
        intro_->dyeBox()->setEditText(QString());
    }
    GoToPage(0);
    daq3_->acquired = false;
}

// Reads or sets the acquired flag of page 1 or 3, or the reused flag of page 5. A value of -1 only
// reads; any other value sets the flag, with non-zero meaning true. Other pages give false.
bool CDyeCalWizard::Acquired(int page, int value) {
    bool* flag = page == 1 ? &daq1_->acquired : page == 3 ? &daq3_->acquired : page == 5 ? &done_->reused : nullptr;
    if (!flag) return false;
    if (value != -1) *flag = value != 0;
    return *flag;
}

// ------------------------------------------------------------------- intro

CDyeCalIntro::CDyeCalIntro(CDyeCalWizard* wizard) : WizardPage(kDialogId), wizard_(wizard) {
    auto* layout = new QVBoxLayout(this);
    text_ = kvui::withControlId(new QLabel(this), 21022);
    text_->setWordWrap(true);
    layout->addWidget(text_, 1);
    // Plate type and fluorophore accept typed text, while the layout can only be picked; changing
    // it recomputes the per-well dyes.
    auto row = [this, layout](const char* caption, int id, bool editable) {
        layout->addWidget(new QLabel(caption, this));
        auto* box = kvui::withControlId(new QComboBox(this), id);
        box->setEditable(editable);
        layout->addWidget(box);
        return box;
    };
    plate_ = row("Plate type:", 1086, true);
    layout_ = row("Plate layout:", 1593, false);
    dye_ = row("Fluorophore:", 1305, true);
    QObject::connect(layout_, &QComboBox::currentIndexChanged, this, [this](int) { OnSelchangeLayout(); });
}

bool CDyeCalIntro::OnInitDialog() {
    WizardPage::OnInitDialog();
    text_->setText(QString::fromStdString(introText));
    plate_->clear();
    dye_->clear();
    // These limits match the 16- and 8-character cuts applied to names read from the dye folder.
    plate_->lineEdit()->setMaxLength(16);
    dye_->lineEdit()->setMaxLength(8);
    return true;
}

// Adds item only when no entry matches it exactly and case-sensitively, so repeated activations
// add no duplicates.
void CDyeCalIntro::addOnce(QComboBox* box, const std::string& item) {
    const QString q = QString::fromStdString(item);
    if (box->findText(q, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        const QString shown = box->currentText();
        const int index = box->currentIndex();
        box->addItem(q);
        // Adding keeps what the box shows.
        if (box->isEditable()) box->setEditText(shown);
        else box->setCurrentIndex(index);
    }
}

bool CDyeCalIntro::OnSetActive() {
    wizard_->SetWizardButtons(WizardSheet::kNext);
    wizard_->SetTitle("Dye Calibration Wizard");
    // Built-in dyes and plates are listed first, then names taken from files in the unit dye
    // folder.
    for (const char* d : {"FAM", "TET", "VIC", "HEX", "TMR", "SBG1"}) addOnce(dye_, d);
    for (const char* p : {"KV Clear", "KV White"}) addOnce(plate_, p);
    std::vector<kvplat::FolderEntry> files;
    const std::string& dyes = wizard_->context().unitDyeFolder;
    if (!dyes.empty() && kvplat::listFolder(dyes + "/*", files)) {
        std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
        for (const auto& f : files) {
            if (f.isFolder) continue;
            // File names are split at the first underscore, dye before and plate after, so
            // "FAM_P1" gives dye "FAM" and plate "P1". Names without an underscore, or with
            // nothing after it, are skipped.
            const size_t cut = f.name.find('_');
            if (cut == std::string::npos || cut + 1 >= f.name.size()) continue;
            addOnce(dye_, f.name.substr(0, std::min<size_t>(cut, 8)));
            addOnce(plate_, f.name.substr(cut + 1, 16));
        }
    }
    files.clear();
    const std::string family = wizard_->familyFolder();
    // The blocker stops each added layout from firing OnSelchangeLayout until the function
    // returns; the selection is then evaluated once by the explicit call.
    const QSignalBlocker hold(layout_);
    if (!family.empty() && kvplat::listFolder(family + "/*.plate", files)) {
        std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.name < b.name; });
        for (const auto& f : files)
            if (!f.isFolder) addOnce(layout_, f.name);
    }
    addOnce(layout_, "FULL");
    OnSelchangeLayout();
    return true;
}

// Recomputes wellDyes and whether the layout names the dye. "FULL" leaves the dye to the user. A
// name without ".plate", or a file that fails to load, disables the dye box with no per-well dyes.
void CDyeCalIntro::OnSelchangeLayout() {
    wizard_->wellDyes.clear();
    const std::string name = text(layout_);
    if (name == "FULL") {
        dye_->setEnabled(true);
        wizard_->layoutSetsDyes = false;
        return;
    }
    if (name.find(".plate") == std::string::npos) {
        dye_->setEnabled(false);
        wizard_->layoutSetsDyes = true;
        return;
    }
    PlateSet plate;
    if (plate.loadFile((wizard_->familyFolder() + "/" + name).c_str()) != 0) {
        dye_->setEnabled(false);
        wizard_->layoutSetsDyes = true;
        return;
    }
    std::vector<std::string>& wells = wizard_->wellDyes;
    // Each well ends up empty, holding the name of the one dye in it, or "?" when two or more dyes
    // fill it; FAM and VIC in the same well give "?".
    wells.assign(static_cast<size_t>(std::max(0, plate.getWellCount())), std::string());
    std::set<std::string> named;
    for (int d = 0; d < plate.getDyeCount(); ++d) {
        const DyeWellTable* table = plate.getTable(d);
        if (!table) continue;
        const std::string dye = plate.getDyeName(d);
        for (int w = 0; w < std::min<int>(table->cellCount(), static_cast<int>(wells.size())); ++w) {
            if (table->at(w).contents == DyeWell::Empty) continue;
            std::string& slot = wells[static_cast<size_t>(w)];
            slot = slot.empty() ? dye : "?";
        }
    }
    for (const std::string& w : wells)
        if (!w.empty() && w != "?") named.insert(w);
    // Several distinct dyes mean the layout names the dyes, so the dye box is disabled; one dye or
    // none leaves the name to the user.
    const bool several = named.size() > 1;
    dye_->setEnabled(!several);
    wizard_->layoutSetsDyes = several;
}

bool CDyeCalIntro::OnQueryCancel() {
    return MessageBoxType(kvui::MB_YESNO, "%s", dyecal::kCancelCalibration) != kvui::IDNO;
}

// Collects every problem before reporting, so one message lists them all and the page stays put.
int CDyeCalIntro::OnWizardNext() {
    std::string problems;
    const std::string plate = text(plate_);
    if (plate.empty()) {
        problems += "   * You need to supply a plate type.\n";
    } else if (hasForbidden(plate)) {
        problems += std::string("   * The current plate type contains one of:\n") + kForbiddenLines;
    } else {
        wizard_->SetPlateType(plate);
    }
    const std::string layout = text(layout_);
    if (layout.empty()) problems += "   * You need to supply a layout.\n";
    if (dye_->isEnabled()) {
        const std::string dye = text(dye_);
        if (dye.empty()) {
            problems += "   * You need to supply a dye name.\n";
        } else if (hasForbidden(dye)) {
            problems += std::string("   * The current dye name contains one of:\n") + kForbiddenLines;
        } else {
            wizard_->SetDyeName(dye);
        }
    } else {
        // With the dye box disabled, the layout name serves as the dye name.
        wizard_->SetDyeName(layout);
    }
    // Any "?" well blocks going on, because each well may hold only one dye.
    if (std::find(wizard_->wellDyes.begin(), wizard_->wellDyes.end(), "?") != wizard_->wellDyes.end())
        problems +=
            "   * The selected plate setup has at least\n"
            "     one well with more than one dye.  Please\n"
            "     use a plate setup where all wells are\n"
            "     either empty or have only one dye.\n";
    if (!problems.empty()) {
        MessageBoxf("Please correct the plate type, layout and dye name as follows:\n%s", problems.c_str());
        return WizardSheet::kStayOnPage;
    }

    const std::string path = wizard_->calibrationPath(wizard_->dyeName, wizard_->plateType);
    RIP rip(wizard_->context().ripPath);
    rip.unlockAll();
    // An existing calibration file for this dye and plate can be reused. After the user confirms,
    // it is copied into the run folder as the calibration file, and pages 1, 3 and 5 are marked
    // done.
    if (fileExists(path)) {
        fixunusedprspace(path.c_str());
        if (MessageBoxType(kvui::MB_YESNO, "A calibration file exists for %s in plate type %s.  Proceed?",
                           wizard_->dyeName.c_str(), wizard_->plateType.c_str()) != kvui::IDYES) {
            MessageBoxf("Please change the dye or plate name.");
            return WizardSheet::kStayOnPage;
        }
        rip.unlockAll();
        // A failed mkdir is logged only if the folder still does not exist afterwards.
        if (::mkdir(rip.path().c_str(), 0700) != 0 && !rip.exists()) LogDiag("Couldn't make RIP directory");
        std::string bytes;
        if (kvplat::readFileBounded(path, bytes) && kvplat::saveFile(wizard_->calFilePath(), bytes)) {
            wizard_->Acquired(1, 1);
            wizard_->Acquired(3, 1);
            wizard_->Acquired(5, 1);
        }
    }
    // Page flow is chosen only after the names are set and any reuse is marked. The return uses
    // the intro's nextPage, which SetupPageFlow has just set.
    wizard_->SetupPageFlow();
    const std::string tail = wizard_->dyeName + " in plate type " + wizard_->plateType + ".";
    wizard_->daq(1)->header = wizard_->daq(3)->header = "Calibration wizard for " + tail;
    wizard_->done()->header = "Calibration wizard for " + tail;
    wizard_->data(2)->header = "Empty wells for " + tail;
    wizard_->data(4)->header = "Filled wells for " + tail;
    return nextPage != -1 ? wizard_->pageIndex(nextPage) : WizardSheet::kDefaultPage;
}

// -------------------------------------------------------------------- done

CDyeCalDone::CDyeCalDone(CDyeCalWizard* wizard) : WizardPage(kDialogId), wizard_(wizard) {
    auto* layout = new QVBoxLayout(this);
    header_ = kvui::withControlId(new QLabel(this), 1388);
    header_->setWordWrap(true);
    layout->addWidget(header_);
    layout->addWidget(new QLabel("Notes:", this));
    notes_ = kvui::withControlId(new QTextEdit(this), 21002);
    notes_->setAcceptRichText(false);
    layout->addWidget(notes_, 1);
}

bool CDyeCalDone::OnInitDialog() { return WizardPage::OnInitDialog(); }

bool CDyeCalDone::OnSetActive() {
    wizard_->SetWizardButtons(WizardSheet::kBack | WizardSheet::kFinish);
    header_->setText(QString::fromStdString(header));
    // Notes are loaded only when an existing calibration was reused.
    if (reused) {
        RIP(wizard_->context().ripPath).unlockAll();
        CzvkFile container;
        if (container.open(wizard_->calFilePath().c_str(), DaziFile::kReadOnly | DaziFile::kMustExist)) {
            const int32_t size = container.entrySize("Notes");
            // Notes larger than 1 MiB or than the file are skipped; the text ends at the first
            // NUL.
            if (size > 0 && size <= (1 << 20) && size <= container.fileLength()) {
                std::string bytes(static_cast<size_t>(size), '\0');
                if (container.readEntry("Notes", bytes.data(), size))
                    notes_->setPlainText(QString::fromStdString(bytes.substr(0, bytes.find('\0'))));
            }
            container.close();
        }
    }
    return true;
}

bool CDyeCalDone::OnQueryCancel() {
    return MessageBoxType(kvui::MB_YESNO, "%s", dyecal::kCancelCalibration) != kvui::IDNO;
}

// Saves the notes and calibrates. Returning true closes the sheet; returning false keeps it open
// after a restart at the first page for another dye.
bool CDyeCalDone::OnWizardFinish() {
    wizard_->notes = notes_->toPlainText().toStdString();
    wizard_->Calibrate();
    if (noMoreDyes || MessageBoxType(kvui::MB_YESNO, "Do you want to calibrate another dye?") != kvui::IDYES)
        return true;
    // On the two-plate route the empty scans can be reused, so the user is told to click Next
    // instead of Go.
    if (wizard_->data(2)->firstScan == "empty0")
        MessageBoxf("%s\n%s\n%s\n%s", "If you want to reuse the empty plate scans from",
                    "the calibration just completed, click \"Next\"",
                    "at the empty plate scan page instead of clicking", "the \"Go\" button.");
    wizard_->Restart();
    return false;
}
