/*
 * Finds settings left by an earlier installation and imports them into this one.
 * ImportSearchDialog owns a worker thread that walks folders breadth-first from the Look In path.
 * Under m_lock the worker takes the front of the queue, scans it through the subclass's ScanFolder
 * without the lock, then pops it, queues its subfolders and appends the records it found. It posts
 * found, progress and done messages, whose handlers update the list and controls on the GUI
 * thread. Each search gets a number so that late messages from a replaced search are ignored.
 * DLGImportSetting finds instrument definitions and writes unit options and calibrations, while
 * DLGImportUserSettings finds an installation's Users folders and copies them, keeping files that
 * already exist.
 */
#include "gui/run/ImportSettingsDlg.h"

#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/DyeCalibration.h"
#include "core/OptionMap.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/app/WorkFolders.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Settings.h"
#include "ui/Seams.h"
#include "ui/qt/ControlId.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

namespace {

using namespace importdlg;

// The Look In text is cut to this many characters before it is resolved.
constexpr int kLookInLimit = 260;

// stat follows links, so a link to a folder counts as a folder.
bool isFolderPath(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so even a dangling link counts as existing and is not overwritten.
bool entryExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string withSeparator(std::string folder) {
    // Either separator counts, so Windows-style and native paths both end with exactly one
    // trailing separator.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
    return folder;
}

// Compares only the first prefix.size() characters, ignoring ASCII case; a text shorter than the
// prefix never matches.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

}  // namespace

// The folders that stand for Windows drives lie below the application
// folder unless configured elsewhere; they are other disks, not this
// installation, and are searched.
ImportSkipRule ImportSkipRule::current() {
    // An empty application folder leaves installation empty, and skips() then skips nothing.
    ImportSkipRule rule;
    const std::string& app = appPaths().appFolder;
    if (app.empty()) return rule;
    rule.installation = withSeparator(kvplat::nativePath(app));
    std::vector<std::string> drives{kvplat::driveRoot()};
    // The candidates are the drive root and one folder for each letter A to Z; only those lying
    // strictly inside the installation folder are kept as exceptions.
    for (char letter = 'A'; letter <= 'Z'; ++letter) drives.push_back(kvplat::driveFolder(letter));
    for (const std::string& d : drives) {
        const std::string folder = withSeparator(kvplat::nativePath(d));
        // Example: with installation /opt/app/, a drive folder /opt/app/c/ is longer and starts
        // with it, so it is kept; /mnt/c/ is dropped, since skips() never skips a folder outside
        // the installation anyway.
        if (!d.empty() && folder.size() > rule.installation.size() && startsWithNoCase(folder, rule.installation))
            rule.drives.push_back(folder);
    }
    return rule;
}

bool ImportSkipRule::skips(const std::string& folder) const {
    if (installation.empty()) return false;
    const std::string native = withSeparator(kvplat::nativePath(folder));
    // Folders outside the installation are searched. Inside it, a folder under a kept drive folder
    // is searched and every other one is skipped, the installation folder itself included, since
    // every drive folder is longer than it.
    if (!startsWithNoCase(native, installation)) return false;
    for (const std::string& d : drives)
        if (startsWithNoCase(native, d)) return false;
    return true;
}

namespace {

// The entries of a folder without "." and ".."; empty when it cannot be listed.
std::vector<kvplat::FolderEntry> entriesOf(const std::string& folder) {
    std::vector<kvplat::FolderEntry> all, out;
    // listFolder takes a pattern, so the folder must already end with a separator when "*" is
    // appended; a folder that cannot be listed reads as empty.
    if (!kvplat::listFolder(folder + "*", all)) return out;
    for (auto& e : all)
        if (e.name != "." && e.name != "..") out.push_back(std::move(e));
    return out;
}

// An existing unit folder is replaced only when the user agrees; a missing
// one is made with its missing parents.
bool unitReady(const std::string& unit, const char* question) {
    // The question is passed through "%s", so a percent sign in it is printed rather than parsed
    // as a format.
    if (isFolderPath(unit))
        return MessageBoxType(kvui::MB_YESNO | kvui::MB_ICONQUESTION, "%s", question) == kvui::IDYES;
    OSUTMakePath(unit.c_str());
    return true;
}

QPushButton* button(QWidget* parent, const char* caption, int id, const QRect& at) {
    auto* b = kvui::withControlId(new QPushButton(caption, parent), id);
    b->setGeometry(at);
    return b;
}

}  // namespace

// Copies source into target recursively, adding only the files target lacks and leaving existing
// entries as they are. It returns false when source is not a folder, when target cannot be made or
// listed, or when any copy below fails. Entries after a failure are still copied.
bool CopyTreeKeepingFiles(const std::string& source, const std::string& target) {
    const std::string from = withSeparator(source);
    const std::string to = withSeparator(target);
    if (!isFolderPath(from)) return false;
    // Made with missing parents, then checked again, since making it may fail.
    if (!isFolderPath(to)) OSUTMakePath(to.c_str());
    if (!isFolderPath(to)) return false;
    std::vector<kvplat::FolderEntry> all;
    if (!kvplat::listFolder(from + "*", all)) return false;
    bool whole = true;
    for (const auto& e : all) {
        if (e.name == "." || e.name == "..") continue;
        if (e.isFolder) {
            // whole stands to the right of &&, so every recursive call and copy runs even after an
            // earlier failure.
            whole = CopyTreeKeepingFiles(from + e.name, to + e.name) && whole;
        } else if (!entryExists(to + e.name)) {
            whole = kvplat::copyFile(from + e.name, to + e.name) && whole;
        }
    }
    return whole;
}

// ------------------------------------------------------- the search machinery

template <class Record>
ImportSearchDialog<Record>::ImportSearchDialog(QWidget* parent) : ThemedPopupDialog(kDialogId, parent) {
    setFixedSize(dlu(0, 0, 262, 198).size());
    auto* hint = new QLabel("Please find the installation of the previous Lumetra Monitor, and press Search.", this);
    hint->setGeometry(dlu(7, 7, 248, 10));
    auto* group = new QGroupBox("!Look In", this);
    group->setGeometry(dlu(7, 20, 248, 32));
    m_lookIn = kvui::withControlId(new QLineEdit(this), kLookIn);
    m_lookIn->setGeometry(dlu(14, 33, 172, 12));
    m_browse = button(this, "Browse...", kBrowse, dlu(192, 32, 56, 14));
    m_search = button(this, "Search", kSearch, dlu(7, 58, 56, 14));
    m_progress = kvui::withControlId(new QProgressBar(this), kProgress);
    m_progress->setGeometry(dlu(70, 60, 185, 10));
    m_progress->setTextVisible(false);
    auto* pick = new QLabel("Select the previous settings, and press Import.", this);
    pick->setGeometry(dlu(7, 78, 248, 10));
    m_list = kvui::withControlId(new QTreeWidget(this), kList);
    m_list->setGeometry(dlu(7, 90, 248, 80));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_import = button(this, "Import", kImport, dlu(145, 177, 53, 14));
    m_import->setDefault(true);
    auto* cancel = button(this, "Cancel", kCancel, dlu(202, 177, 53, 14));

    QObject::connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    QObject::connect(m_search, &QPushButton::clicked, this, [this] { OnSearch(); });
    QObject::connect(m_import, &QPushButton::clicked, this, [this] { OnImport(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { done(kvui::IDCANCEL); });

    // The search thread sends found, progress and done through postMessage, and they are handled
    // here on the GUI thread; progress and done carry the search number in lParam so stale ones
    // can be told apart.
    kit().onMessage(kMsgFound, [this](uintptr_t, intptr_t) {
        AddNewLines();
        return intptr_t(0);
    });
    kit().onMessage(kMsgProgress, [this](uintptr_t position, intptr_t search) {
        OnProgress(static_cast<int>(position), static_cast<uint64_t>(search));
        return intptr_t(0);
    });
    kit().onMessage(kMsgDone, [this](uintptr_t, intptr_t search) {
        OnSearchDone(static_cast<uint64_t>(search));
        return intptr_t(0);
    });
}

template <class Record>
ImportSearchDialog<Record>::~ImportSearchDialog() {
    // Stops and joins the thread while the dialog's members still exist; a second call finds no
    // thread and only clears the flag.
    StopSearchThread();
}

template <class Record>
bool ImportSearchDialog<Record>::OnInitDialog() {
    // m_searching is cleared before the thread is made, so a new thread goes idle at once; a
    // thread is made only when none exists, for example after done() has reset it.
    ThemedPopupDialog::OnInitDialog();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_searching = false;
    }
    if (!m_searchThread) m_searchThread = std::make_unique<OSUTThread>(&ImportSearchDialog::SearchBody, this);
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({"Device Definitions Found"});
    m_list->header()->setStretchLastSection(true);
    m_lookIn->setText("C:\\Program Files\\");
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    return true;
}

template <class Record>
void ImportSearchDialog<Record>::done(int result) {
    // The thread goes before the controls it reports to.
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_searching = false;
    }
    StopSearchThread();
    ThemedPopupDialog::done(result);
}

template <class Record>
void ImportSearchDialog<Record>::reject() {
    // Escape and closing the window lead to done(), so the thread is stopped whichever way the
    // dialog is left.
    done(kvui::IDCANCEL);
}

template <class Record>
void ImportSearchDialog<Record>::StopSearchThread() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_searching = false;
    }
    if (m_searchThread) {
        m_searchThread->Stop();  // wakes an idle thread and joins it
        // Reset so that a later OnInitDialog makes a fresh thread and that repeated stops do
        // nothing.
        m_searchThread.reset();
    }
}

template <class Record>
bool ImportSearchDialog<Record>::searching() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_searching;
}

template <class Record>
std::vector<Record> ImportSearchDialog<Record>::foundRecords() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns a copy, so callers can index it without holding the lock while the thread keeps
    // appending.
    return m_found;
}

template <class Record>
int ImportSearchDialog<Record>::foldersScanned() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_foldersScanned;
}

template <class Record>
void ImportSearchDialog<Record>::OnBrowse() {
    kvui::FileDialogRequest request;
    request.kind = kvui::FileDialogRequest::Folder;
    request.title = "Choose a folder";
    request.owner = this;
    const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
    // A cancelled folder dialog leaves the Look In text unchanged.
    if (answer.ok) m_lookIn->setText(QString::fromStdString(answer.path));
}

template <class Record>
void ImportSearchDialog<Record>::OnSearch() {
    // A press while searching acts as Stop. The search is marked over under the lock, the results
    // found so far are added, and the controls are restored at once. After that the thread drops
    // the results of the folder it was scanning and posts no done message for this search, and
    // OnProgress ignores its progress.
    if (searching()) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_searching = false;  // the queue keeps its entries, unworked
            m_position = 100;
        }
        AddNewLines();
        EndSearchControls();
        return;
    }
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_browse->setEnabled(false);
    m_import->setEnabled(false);
    m_search->setText("Stop");
    // The Look In text may be a Windows path; names are matched without
    // regard to case.
    const std::string text = m_lookIn->text().left(kLookInLimit).toStdString();
    const std::string start = text.empty() ? std::string() : kvplat::resolvePath(text);
    m_list->clear();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_folderQueue.clear();
        if (!start.empty()) m_folderQueue.push_back(start);
        m_found.clear();
        m_foldersScanned = 0;
        m_position = 0;
        // The skip rule is rebuilt for each search, and the thread copies it under the lock.
        m_skip = ImportSkipRule::current();
        // The new number tags every message of this search, so messages still arriving from the
        // previous one no longer match.
        ++m_searchNumber;
        m_searching = true;
    }
    // Wakes the idle thread so it picks up the start folder.
    if (m_searchThread) m_searchThread->Resume();
}

template <class Record>
void ImportSearchDialog<Record>::EndSearchControls() {
    m_browse->setEnabled(true);
    // Import is enabled only when at least one row was found.
    m_import->setEnabled(m_list->topLevelItemCount() > 0);
    m_search->setText("Search");
    m_progress->setValue(100);
}

template <class Record>
void ImportSearchDialog<Record>::AddNewLines() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The list's row count equals the number of records already shown, so only records past it
        // are added. This keeps row i matched to m_found[i], which both OnImport versions rely on.
        for (size_t i = static_cast<size_t>(m_list->topLevelItemCount()); i < m_found.size(); ++i)
            lines.push_back(LineOf(m_found[i]));
    }
    if (lines.empty()) return;
    // Lines added in one turn of the event loop are painted once; switching
    // the list's updates off and on here left rows of earlier batches
    // unpainted.
    for (const std::string& line : lines) {
        auto* item = new QTreeWidgetItem(m_list, {QString::fromStdString(line)});
        // When CheckableLines is true, every new row starts checked.
        if (CheckableLines()) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
        }
    }
}

template <class Record>
void ImportSearchDialog<Record>::OnProgress(int position, uint64_t search) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Drops progress from an older search or one already stopped; the check runs under the lock,
    // so it agrees with OnSearch.
    if (search == m_searchNumber && m_searching) m_progress->setValue(position);
}

template <class Record>
void ImportSearchDialog<Record>::OnSearchDone(uint64_t search) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (search != m_searchNumber || m_searching) return;  // a later search runs
    }
    AddNewLines();
    EndSearchControls();
}

template <class Record>
uint32_t ImportSearchDialog<Record>::SearchBody(OSUTStartBlock* start) {
    // The start block carries the dialog as data; the thread is marked finished once the loop
    // returns on a stop request.
    static_cast<ImportSearchDialog*>(start->data)->SearchLoop(start->thread);
    start->thread->SetFinished();
    return 0;
}

template <class Record>
void ImportSearchDialog<Record>::SearchLoop(OSUTThread* thread) {
    while (!thread->StopRequested()) {
        std::string folder;
        uint64_t search = 0;
        ImportSkipRule skip;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_searching && m_folderQueue.empty()) {
                // The queue ran empty: the search ends as Stop ends it.
                m_searching = false;
                m_position = 100;
                // Posted only once per search, because m_searching is cleared in the same locked
                // step and the next pass finds nothing to do, so the thread suspends.
                kvui::postMessage(this, kMsgDone, 0, static_cast<intptr_t>(m_searchNumber));
            }
            if (m_searching) {
                // The front stays queued while it is scanned and is popped afterwards, only if the
                // same search still runs.
                folder = m_folderQueue.front();
                search = m_searchNumber;
                skip = m_skip;
            }
        }
        if (folder.empty()) {
            // Idle until the next Search (Resume) or the stop (Stop wakes it).
            thread->Suspend();
            continue;
        }
        folder = withSeparator(folder);
        std::vector<Record> found;
        std::vector<std::string> subfolders;
        // Scanning runs without the lock, so the GUI can stop the search or read results
        // meanwhile; a skipped folder still counts as scanned, with nothing found.
        if (!skip.skips(folder)) ScanFolder(folder, found, subfolders);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Popping here after a replacement would remove the new search's start folder, because
            // OnSearch cleared the queue and pushed it.
            if (search != m_searchNumber || !m_searching) continue;  // stopped meanwhile
            m_folderQueue.pop_front();
            for (auto& s : subfolders) m_folderQueue.push_back(std::move(s));
            ++m_foldersScanned;
            if (!found.empty()) {
                for (auto& r : found) m_found.push_back(std::move(r));
                kvui::postMessage(this, kMsgFound);
            }
            // Progress is scanned folders over scanned plus queued folders, so it can fall.
            // Example: 3 scanned and 9 queued gives 300/12 = 25; if the next folder adds 8
            // subfolders, 4 scanned and 16 queued gives 400/20 = 20.
            const int position =
                static_cast<int>(int64_t(m_foldersScanned) * 100 / (m_foldersScanned + int64_t(m_folderQueue.size())));
            // Only a move of more than 5 points either way is posted, which limits the messages
            // sent to the GUI.
            if (position - m_position > 5 || m_position - position > 5) {
                m_position = position;
                kvui::postMessage(this, kMsgProgress, static_cast<uintptr_t>(position), static_cast<intptr_t>(search));
            }
        }
        OSUTSleep(0.001);
    }
}

// Explicit instantiations for the two record types, since the template's members are defined only
// in this file.
template class ImportSearchDialog<FoundDefinition>;
template class ImportSearchDialog<FoundUser>;

// ------------------------------------------------------- instrument settings

DLGImportSetting::DLGImportSetting(QWidget* parent) : ImportSearchDialog<FoundDefinition>(parent) {
    setWindowTitle("Import Instrument Settings");
}

// Stops the thread before this class's part is destroyed, because the thread calls its ScanFolder;
// the base destructor then finds no thread.
DLGImportSetting::~DLGImportSetting() { StopSearchThread(); }

void DLGImportSetting::ScanFolder(const std::string& folder, std::vector<FoundDefinition>& found,
                                  std::vector<std::string>& subfolders) const {
    for (const auto& e : entriesOf(folder)) {
        FoundDefinition d;
        // A folder with either of the two definition names becomes a record with its own path and
        // is not searched deeper; any other folder is queued.
        if (e.isFolder && (e.name == "lumetra2" || e.name == "vireo4")) {
            d = {folder + e.name + "/", e.name};
        } else if (!e.isFolder && e.name.size() >= 8 && strncasecmp(e.name.c_str(), "Gain.idx", 8) == 0) {
            d = {folder, "Lumetra"};
        } else {
            if (e.isFolder) subfolders.push_back(folder + e.name);
            continue;
        }
        // modelMask only filters what is listed: a definition folder whose kind's bit is clear is
        // still not searched deeper.
        const uint8_t bit = d.kind == "Lumetra" ? kLumetra : d.kind == "lumetra2" ? kLumetra2 : kVireo4;
        if (modelMask & bit) found.push_back(std::move(d));
    }
}

std::string DLGImportSetting::LineOf(const FoundDefinition& record) const {
    return record.kind + ": " + record.path;
}

void DLGImportSetting::OnImport() {
    const QTreeWidgetItem* item = list()->currentItem();
    // Only a current row that is also selected counts; its index picks the record because rows
    // were added in the same order.
    const int row = item && item->isSelected() ? list()->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
    const std::vector<FoundDefinition> found = foundRecords();
    if (row < 0 || row >= static_cast<int>(found.size())) {
        MessageBoxf("Please select an instrument to import");
        return;
    }
    const FoundDefinition chosen = found[static_cast<size_t>(row)];
    const std::string app = appPaths().appFolder;
    OSUTMakePath((app + "/data/imports/" + chosen.kind + "/").c_str());
    bool close = false;
    // An import that returns false, such as when the user declines to replace an existing unit,
    // leaves the dialog open.
    if (chosen.kind == "Lumetra") close = ImportLumetra(chosen);
    else if (chosen.kind == "lumetra2") close = ImportLumetra2(chosen);
    else if (chosen.kind == "vireo4") close = ImportVireo4Dyes(chosen);
    if (close) done(kvui::IDOK);
}

bool DLGImportSetting::ImportLumetra(const FoundDefinition& definition) {
    const std::string unit = appPaths().appFolder + "/instrument/Lumetra/unit_0/";
    if (!unitReady(unit, "There appears to be an Lumetra 1 already installed for this version\nimporting will "
                         "replace the current settings, do you wish to continue?"))
        return false;

    // Default gain, kept when the file is missing or does not start with a number.
    float gain = 0.5f;
    if (FILE* f = kvplat::openRegularFile(kvplat::resolvePath(definition.path + "gain.idx"))) {
        if (std::fscanf(f, "%f", &gain) != 1) gain = 0.5f;
        std::fclose(f);
    }

    DyeCalibration norms;
    // A zero result means the norms were read and are saved under the unit's dyes folder; on
    // failure the user is told to recalibrate, and the options are still written.
    if (norms.importNorms(kvplat::resolvePath(definition.path + "norms.zvk").c_str()) == 0) {
        OSUTMakePath((unit + "dyes/").c_str());
        norms.saveFile((unit + "dyes/Lumetra_Lumetra").c_str(), nullptr);
    } else {
        MessageBoxf("There was an error importing the norms.zvk file\nPlease recalibrate your Lumetra using the "
                    "Calibration Wizard");
    }

    OptionMap opts;
    opts.setString("cycler.conn", "com2");
    opts.setInt("readtime", 25);
    opts.setInt("warmtime", 0);
    opts.setFloat("gain0", gain);
    opts.setInt("static_config", 1);
    opts.setString("reqhxcswver", "3.2C");
    opts.saveFile((unit + "opts").c_str());
    return true;
}

bool DLGImportSetting::ImportLumetra2(const FoundDefinition& definition) {
    const std::string app = appPaths().appFolder;
    const std::string unit = app + "/instrument/lumetra2/unit_0/";
    if (!unitReady(unit, "There appears to be an Lumetra 2 already installed for this version.\n\nImporting will "
                         "replace the current settings.\n\nDo you wish to continue?"))
        return false;

    // The old calibrations first, then this installation's: a file already
    // in the unit's folder is kept.
    CopyTreeKeepingFiles(kvplat::resolvePath(definition.path + "dyes"), unit + "dyes");
    CopyTreeKeepingFiles(kvplat::resolvePath(app + "/instrument/lumetra2/dyes"), unit + "dyes");

    OptionMap old;
    // Each value absent from the old options falls back to the fixed default written next to it.
    old.loadFile(kvplat::resolvePath(definition.path + "machopts").c_str(), true);
    OptionMap opts;
    std::string conn;
    opts.setString("cycler.conn", old.getString("cycler.conn", conn) ? conn.c_str() : "com2");
    int32_t readtime = 0, warmtime = 0;
    opts.setInt("readtime", old.getInt("readtime", readtime) ? readtime : 25);
    opts.setInt("warmtime", old.getInt("warmtime", warmtime) ? warmtime : 0);
    float gain0 = 0, gain1 = 0;
    opts.setFloat("gain0", old.getFloat("gain0", gain0) ? gain0 : 0.8f);
    opts.setFloat("gain1", old.getFloat("gain1", gain1) ? gain1 : 0.8f);
    opts.setInt("static_config", 1);
    opts.setString("reqhxcswver", "3.2C");
    opts.saveFile((unit + "opts").c_str());
    return true;
}

bool DLGImportSetting::ImportVireo4Dyes(const FoundDefinition& definition) {
    // The folder given to ImportInstrumentSettings is used first; when it is empty, the
    // application's current unit folder is used.
    const std::string current = unitFolder.empty() ? appPaths().unitFolder : unitFolder;
    if (current.empty()) return false;  // no instrument: nowhere to put them
    const std::string target = withSeparator(current) + "dyes/";
    OSUTMakePath(target.c_str());
    const std::string source = withSeparator(kvplat::resolvePath(definition.path + "dyes"));
    for (const auto& e : entriesOf(source)) {
        if (e.isFolder) continue;
        DyeCalibration cal;
        // Only files that load as calibrations are copied; a nonzero load result skips the file
        // without a message.
        if (cal.loadFile((source + e.name).c_str(), nullptr, true) != 0) continue;
        // Asks once for each file already present; any answer other than Yes keeps the existing
        // file and moves on.
        if (entryExists(target + e.name) &&
            MessageBoxType(kvui::MB_YESNO | kvui::MB_ICONQUESTION,
                           "A calibration file already exists for %s\nin plate %s.  Do you want\nto replace it with "
                           "the file being imported?",
                           cal.getDye().c_str(), cal.getPlate().c_str()) != kvui::IDYES)
            continue;
        // A failed copy is not reported to the user; the log names it.
        std::string why;
        if (!kvplat::copyFile(source + e.name, target + e.name, &why))
            LogErrorF("DLGImportSetting::ImportVireo4Dyes():  copying \"%s\" to \"%s\" failed: %s",
                      (source + e.name).c_str(), (target + e.name).c_str(), why.c_str());
    }
    // True even when copies failed, so the dialog closes.
    return true;
}

int ImportInstrumentSettings(QWidget* parent, uint8_t modelMask, const std::string& unitFolder) {
    DLGImportSetting dlg(parent);
    // Set before DoModal because the search thread reads modelMask during ScanFolder without the
    // lock.
    dlg.modelMask = modelMask;
    dlg.unitFolder = unitFolder;
    return dlg.DoModal();
}

// ------------------------------------------------------------- user settings

DLGImportUserSettings::DLGImportUserSettings(QWidget* parent) : ImportSearchDialog<FoundUser>(parent) {}

DLGImportUserSettings::~DLGImportUserSettings() { StopSearchThread(); }

bool DLGImportUserSettings::OnInitDialog() {
    ImportSearchDialog<FoundUser>::OnInitDialog();
    setWindowTitle("Import User Settings");
    return true;
}

void DLGImportUserSettings::ScanFolder(const std::string& folder, std::vector<FoundUser>& found,
                                       std::vector<std::string>& subfolders) const {
    const std::vector<kvplat::FolderEntry> entries = entriesOf(folder);
    // A folder counts as an installation when it holds either executable name, in any case, and at
    // least one subfolder; then only its Users subfolders are recorded and nothing below it is
    // queued.
    bool installation = false, anyFolder = false;
    for (const auto& e : entries) {
        if (e.isFolder) anyFolder = true;
        else if (strcasecmp(e.name.c_str(), "LM.exe") == 0 || strcasecmp(e.name.c_str(), "Lumetra Monitor.exe") == 0)
            installation = true;
    }
    if (!anyFolder) return;  // an installation always has its folders
    if (!installation) {
        for (const auto& e : entries)
            if (e.isFolder) subfolders.push_back(folder + e.name);
        return;
    }
    // A missing Users folder lists as empty, so such an installation adds no records.
    const std::string users = withSeparator(kvplat::resolvePath(folder + "Users"));
    for (const auto& e : entriesOf(users))
        if (e.isFolder) found.push_back({users + e.name + "/", e.name});
}

std::string DLGImportUserSettings::LineOf(const FoundUser& record) const {
    return record.name + ": " + record.path;
}

void DLGImportUserSettings::OnImport() {
    const std::vector<FoundUser> found = foundRecords();
    bool any = false;
    // Rows and records share indices; the loop stops at the shorter of the two.
    for (int i = 0; i < list()->topLevelItemCount() && i < static_cast<int>(found.size()); ++i) {
        if (list()->topLevelItem(i)->checkState(0) != Qt::Checked) continue;
        any = true;
        const FoundUser& user = found[static_cast<size_t>(i)];
        // Each checked user is copied into a folder of the same name under this installation's
        // Users, keeping files already there.
        const std::string target = appPaths().appFolder + "/Users/" + user.name + "/";
        OSUTMakePath(target.c_str());
        CopyTreeKeepingFiles(user.path, target);
    }
    // The dialog stays open when no row was checked.
    if (any) done(kvui::IDOK);
    else MessageBoxf("Please Select an Element to Import");
}

int ImportUserSettings(QWidget* parent) {
    DLGImportUserSettings dlg(parent);
    return dlg.DoModal();
}
