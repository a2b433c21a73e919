// Imports from an older installation of the program (dialog 313): the user
// names a folder, a search on the dialog's own thread walks its tree and
// lists what it recognises, and Import turns the chosen line into files of
// this installation.
//   - DLGImportSetting ("Import Instrument Settings"): instrument
//     definitions (a "lumetra2" or "vireo4" folder, a folder holding
//     "Gain.idx") become a unit folder with its "opts" and dye calibrations.
//   - DLGImportUserSettings ("Import User Settings"): the user folders of an
//     old installation (one holding "LM.exe" or "Lumetra Monitor.exe") are
//     copied into this installation's "Users" folder.
//
// The search: the queue of folders still to scan, the records found, the
// count of folders scanned and the searching flag are shared by the GUI
// thread and the search thread under one lock. The search thread lists a
// folder without the lock and hands its result over under it; a result of
// an earlier search (a Stop and a new Search while a folder was being
// listed) is dropped. The list, the progress bar and the buttons change on
// the GUI thread only, through numbered messages the search thread posts.
// This installation (the application folder and everything below it but
// the folders standing for Windows drives) is never searched. Symbolic links are not followed, so a link back up the
// tree cannot make the search endless.
#pragma once

#include "gui/kit/ThemedDialog.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OSUTThread;
struct OSUTStartBlock;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

// Control ids of dialog 313.
namespace importdlg {
constexpr int kDialogId = 313;
constexpr int kLookIn = 1015;
constexpr int kBrowse = 1599;
constexpr int kSearch = 1007;
constexpr int kProgress = 1600;
constexpr int kList = 1490;
constexpr int kImport = 1;
constexpr int kCancel = 2;
// The messages the search thread posts to the dialog.
constexpr int kMsgFound = 0x8000 + 0x313;     // new records in `found`
constexpr int kMsgProgress = kMsgFound + 1;   // wParam: the position, lParam: the search
constexpr int kMsgDone = kMsgFound + 2;       // the queue ran empty; lParam: the search
}  // namespace importdlg

// Which folders a search leaves out: this installation (the application
// folder and everything below it, names compared without regard to case),
// except the folders standing for Windows drives that lie inside it.
struct ImportSkipRule {
    std::string installation;         // the application folder with a '/'; "" skips nothing
    std::vector<std::string> drives;  // drive folders below it, each with a '/'
    // Taken from the working paths and the drive settings.
    static ImportSkipRule current();
    bool skips(const std::string& folder) const;
};

// The machinery both imports share: controls, Browse, Search/Stop and the
// search thread. `Record` is what a scan finds.
template <class Record>
class ImportSearchDialog : public ThemedPopupDialog {
public:
    explicit ImportSearchDialog(QWidget* parent);
    ~ImportSearchDialog() override;

    // The buttons (tests press them through the controls too).
    void OnBrowse();
    void OnSearch();  // Search when idle, Stop while searching
    virtual void OnImport() = 0;

    bool searching() const;
    // Copies of the shared state, taken under the lock.
    std::vector<Record> foundRecords() const;
    int foldersScanned() const;

    QLineEdit* lookIn() const { return m_lookIn; }
    QTreeWidget* list() const { return m_list; }
    QProgressBar* progress() const { return m_progress; }

    // Ends the dialog: the search thread is stopped and joined first.
    void done(int result) override;
    // Esc and the window's close box end it as Cancel does (IDCANCEL).
    void reject() override;

protected:
    bool OnInitDialog() override;

    // Scans one folder (with a trailing '/'): the records found in it and
    // the sub-folders still to be searched. Runs on the search thread with
    // no lock held: it reads the disk and its own arguments only.
    virtual void ScanFolder(const std::string& folder, std::vector<Record>& found,
                            std::vector<std::string>& subfolders) const = 0;
    // The list line of a record.
    virtual std::string LineOf(const Record& record) const = 0;
    // Whether new lines are check boxes, checked at once.
    virtual bool CheckableLines() const { return false; }

    // Stops and joins the search thread (derived destructors call it, so
    // no scan runs while their part of the object is gone). Idempotent.
    void StopSearchThread();

private:
    static uint32_t SearchBody(OSUTStartBlock* start);
    void SearchLoop(OSUTThread* thread);
    void EndSearchControls();
    void AddNewLines();
    void OnProgress(int position, uint64_t search);
    void OnSearchDone(uint64_t search);

    QLineEdit* m_lookIn = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_search = nullptr;
    QProgressBar* m_progress = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_import = nullptr;

    mutable std::mutex m_lock;  // guards everything below
    bool m_searching = false;
    std::deque<std::string> m_folderQueue;
    int m_foldersScanned = 0;
    std::vector<Record> m_found;
    uint64_t m_searchNumber = 0;  // the current search's number
    int m_position = 0;     // the progress position last posted
    ImportSkipRule m_skip;  // taken at Search

    std::unique_ptr<OSUTThread> m_searchThread;
};

// ---------------------------------------------------- instrument settings

struct FoundDefinition {
    std::string path;  // the definition's folder, with a trailing '/'
    std::string kind;  // "Lumetra", "lumetra2" or "vireo4"
};

class DLGImportSetting : public ImportSearchDialog<FoundDefinition> {
public:
    // Bits of the model mask: which kinds of definition are listed.
    static constexpr uint8_t kLumetra = 1;
    static constexpr uint8_t kLumetra2 = 2;
    static constexpr uint8_t kVireo4 = 4;

    explicit DLGImportSetting(QWidget* parent = nullptr);
    ~DLGImportSetting() override;

    uint8_t modelMask = kLumetra | kLumetra2 | kVireo4;
    // The current instrument's unit folder, for a "vireo4" import (empty:
    // the selected unit's folder of the working paths).
    std::string unitFolder;

    void OnImport() override;
    // One import per kind: true when the dialog may close.
    bool ImportLumetra(const FoundDefinition& definition);
    bool ImportLumetra2(const FoundDefinition& definition);
    bool ImportVireo4Dyes(const FoundDefinition& definition);

protected:
    void ScanFolder(const std::string& folder, std::vector<FoundDefinition>& found,
                    std::vector<std::string>& subfolders) const override;
    std::string LineOf(const FoundDefinition& record) const override;
};

// ---------------------------------------------------------- user settings

struct FoundUser {
    std::string path;  // the old user folder, with a trailing '/'
    std::string name;  // the user's folder name
};

class DLGImportUserSettings : public ImportSearchDialog<FoundUser> {
public:
    explicit DLGImportUserSettings(QWidget* parent = nullptr);
    ~DLGImportUserSettings() override;

    void OnImport() override;

protected:
    bool OnInitDialog() override;
    void ScanFolder(const std::string& folder, std::vector<FoundUser>& found,
                    std::vector<std::string>& subfolders) const override;
    std::string LineOf(const FoundUser& record) const override;
    bool CheckableLines() const override { return true; }
};

// The entry points of the callers: the dialog shown modally with the model
// mask (and, for mask 4, the current unit folder); the dialog's result
// (kvui::IDOK after an import, kvui::IDCANCEL through Cancel).
int ImportInstrumentSettings(QWidget* parent, uint8_t modelMask, const std::string& unitFolder = std::string());
int ImportUserSettings(QWidget* parent);

// Copies the tree `source` into the folder `target` (made when missing):
// a file that exists in the target already is kept and the copy goes on
// with the rest. Symbolic links are not followed. False when something was
// not copied (an existing file kept counts as copied).
bool CopyTreeKeepingFiles(const std::string& source, const std::string& target);
