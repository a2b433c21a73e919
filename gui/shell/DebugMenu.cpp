/*
 * Provides the hidden debug menu: its tree of entries, the on/off flags and the commands bound to
 * them. Whether the menu shows is decided from marker files in the program folder. Most toggles
 * are flags stored as the existence of a file in the program folder or the unit folder: toggling
 * creates or deletes that file and then applies the flag's effect. addDebugCommands walks the
 * entry tree for texts and binds each id to a handler and an update rule that sets its check and
 * enable state. Other commands set the calibration normalisation, choose simulated ADC bits, start
 * helper programs or export files through file dialogs.
 */
#include "gui/shell/DebugMenu.h"

#include "analysis/CRun.h"
#include "core/CRunConfig.h"
#include "core/PlateSet.h"
#include "core/WellSet.h"
#include "gui/documents/DocumentLayer.h"
#include "communication/utilities/Logger.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/Theme.h"
#include "gui/app/SlotTable.h"
#include "gui/app/Views.h"
#include "gui/app/ViewSwitch.h"
#include "gui/app/WorkFolders.h"
#include "platform/Path.h"
#include "ui/Seams.h"
#include "ui/qt/CommandTable.h"

#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

using namespace debugid;

namespace {

// Holds -1 while undecided, then 0 or 1 once IsDebugMenuEnabled has decided; resetDebugMenuSwitch
// makes it undecided again.
int g_debugMenu = -1;  // undecided

// An empty path counts as missing, so a flag whose folder can't be resolved reads as off.
bool debugMenuExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Begins the wait cursor on construction and ends it on destruction, so every exit from the scope
// restores the cursor. Without a shell host it does nothing.
class WaitCursor {
public:
    WaitCursor() {
        if (ShellHost* host = shellHost()) host->beginWaitCursor();
    }
    ~WaitCursor() {
        if (ShellHost* host = shellHost()) host->endWaitCursor();
    }
};

// The loaded run's data again from its plate reads, and the views after it.
void reprocessRun() {
    InstrumentSlot& slot = curSlot();
    if (!slot.run.hasPlateReads()) return;
    WaitCursor wait;
    ReloadRunViews();
}

// Returns an empty string when no run is loaded. Otherwise it returns the "calnormtype" word of
// the run's machine information, which the normalisation items compare against.
std::string calNormType() {
    if (!curSlot().run.getRun()) return std::string();
    OptionMap info;
    curSlot().run.getMachInfo(info);
    std::string word;
    info.getString("calnormtype", word);
    return word;
}

std::string unitFolderOf() {
    return mainCommandHooks().unitFolder ? mainCommandHooks().unitFolder() : std::string();
}

}  // namespace

// The answer is cached only once the program folder is known, and either marker file turns the
// menu on. Before the folder is known the call returns false and leaves the decision open.
bool IsDebugMenuEnabled() {
    if (g_debugMenu < 0) {
        const std::string app = appPaths().appFolder;
        if (app.empty()) return false;  // before the folders are known: not decided yet
        g_debugMenu = (debugMenuExists(app + "/showdebugmenu") || debugMenuExists(app + "/showdebugmenu.txt")) ? 1 : 0;
    }
    return g_debugMenu == 1;
}

void resetDebugMenuSwitch() { g_debugMenu = -1; }

// The magnitude is the number of bits to keep, starting at 16, and the sign is the side to chop:
// positive chops on the right, negative on the left.
int& adcBitSetting() {
    static int bits = 16;
    return bits;
}

DebugMenuHooks& debugMenuHooks() {
    static DebugMenuHooks hooks;
    return hooks;
}

// Entries with id 0 carry a submenu in their third field. The seven ADC items use consecutive ids
// from kAdc14, matching the loop in addDebugCommands that maps them to 14 down to 2 bits.
std::vector<MenuEntry> debugMenuEntries() {
    return {
        {0,
         "&Calibration",
         {{32785, "&Load new calibration files", {}},
          {32824, "&Revert to calibrations from run", {}},
          {kDumpCalibration, "Dump a calibration file as CSV", {}},
          {},
          {32823, "Set color matrix to &identity", {}},
          {},
          {kNoNormalization, "No normalization", {}},
          {kNormalizeWell, "Normalize calibration data per well", {}},
          {kNormalizePlate, "Normalize calibration data across plate", {}}}},
        {0,
         "Select data view...",
         {{32918, "Raw", {}},
          {32802, "Color Separated", {}},
          {32919, "Passive Reference normalized (affects Quant. only)", {}}}},
        {32825, "Collapse into two one-color experiments", {}},
        {kNoBounds, "Disable bounds checking of data on load", {}},
        {0,
         "Simulate less ADC bits on next load...",
         {{kAdc14, "14 bits", {}},
          {kAdc14 + 1, "12 bits", {}},
          {kAdc14 + 2, "10 bits", {}},
          {kAdc14 + 3, " 8 bits", {}},
          {kAdc14 + 4, " 6 bits", {}},
          {kAdc14 + 5, " 4 bits", {}},
          {kAdc14 + 6, " 2 bits", {}},
          {},
          {kChopRight, "Chop on right (keep on the left)", {}},
          {kChopLeft, "Chop on the left (keep on the right)", {}}}},
        {0,
         "Smooth data and push to MC and Quant.",
         {{32828, "Uniform, 3-point", {}},
          {32829, "Uniform, 5-point", {}},
          {32830, "Uniform, 7-point", {}},
          {32831, "Uniform, 9-point", {}},
          {32832, "Uniform, 11-point", {}}}},
        {kThemed, "Enable Theme (Restart Required)", {}},
        {kSigmoidFit, "Sigmoid Curve Fit", {}},
        {kGrad48, "48 Well Plate in Slopewise", {}},
        {kNewStatus, "New Status Box", {}},
        {},
        {kLaxative, "Instrument Laxative Mode", {}},
        {kFlipLeds, "Flip LED lighting order for pre-beta instrument", {}},
        {kDebugPr, "Enable logging of plate read info. to debug log", {}},
        {kBigDump, "Enable detailed plateread logging", {}},
        {},
        {kStatusBox, "Status box active", {}},
        {kEnumeratorTest, "Enumerator Test Hook", {}},
        {kEnumeratorBlackBox, "Enumerator Black Box", {}},
        {},
        {kGlob, "Glob a RIP directory into a data file", {}},
        {kExportExt, "Export \"ext:\" sections from a data file.", {}},
        {kDumpWells, "Dump as CSV using &wells layout", {}},
        {kDumpPlate, "Dump as CSV using &plate layout", {}},
        {},
        {0,
         "Edit instrument &options (be careful!)",
         {{kEditTypeOptions, "Edit options for machine &type", {}},
          {kEditUnitOptions, "Edit options for individual unit", {}}}},
        {mainid::kViewDebugLog, "View Debug &Log", {}},
    };
}

// Each flag holds its command id, its marker file name, the name used in the log, and whether the
// file lives in the unit folder. The vector is static, so the pointers to its elements kept by the
// command handlers stay valid.
const std::vector<DebugFlag>& debugFlags() {
    static const std::vector<DebugFlag> flags = {
        {kThemed, "themed", "themed", false},
        {kSigmoidFit, "sigmoidfit", "sigmoidfit", false},
        {kNewStatus, "new_status", "new_status", false},
        {kLaxative, "laxative_mode", "laxative_mode", false},
        {kFlipLeds, "flipleds", "flipleds", true},
        {kDebugPr, "debugpr", "debugpr", true},
        {kBigDump, "bigdump", "bigdump", true},
        {kNoBounds, "nobndsck", "nobndsck", false},
        {kGrad48, "48_well_grad_calc", "48 well grad calc", false},
    };
    return flags;
}

// A unit-folder flag yields an empty path when no unit folder is known. Otherwise a slash is added
// when needed, for example "/units/7" and "debugpr" give "/units/7/debugpr".
std::string debugFlagPath(const DebugFlag& flag) {
    if (!flag.unitFolder) return appPaths().appFolder + "/" + flag.file;
    std::string folder = unitFolderOf();
    if (folder.empty()) return std::string();
    if (folder.back() != '/') folder += '/';
    return folder + flag.file;
}

// Turns the flag on by creating its file exclusively, so an existing file makes the create fail,
// and turns it off by unlinking. The effects below use the existence checked again afterwards, so
// a failed toggle applies nothing that the disk doesn't show.
void toggleDebugFlag(const DebugFlag& flag) {
    const std::string path = debugFlagPath(flag);
    const bool was = debugMenuExists(path);
    bool ok = false;
    if (!path.empty()) {
        if (!was) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ok = fd >= 0;
            if (fd >= 0) ::close(fd);
        } else {
            ok = ::unlink(path.c_str()) == 0;
        }
    }
    LogDiagF("Debug menu:  %s %s:  %s", was ? "disable" : "enable", flag.logName, ok ? "OK" : "BAD");
    const bool now = debugMenuExists(path);
    switch (flag.id) {
    case kThemed:
        ThemeFlag() = now ? 1 : 0;
        if (debugMenuHooks().redrawFrame) debugMenuHooks().redrawFrame();
        break;
    case kSigmoidFit:
        if (CRun* run = curSlot().run.getRun()) {
            run->setSigmoidFitting(now);
            reprocessRun();
        }
        break;
    case kNewStatus: MessageBoxf("You must restart in order for the change to take effect."); break;
    case kBigDump:
        // The notice appears only when this toggle actually turned the flag on.
        if (!was && now)
            MessageBoxf("%s\n%s\n%s\n%s", "Create \"D:\\lm2trace\" or \"C:\\lm2trace\".",
                        "D: is preferred over C: if both exist.", "The directory is not cleaned by LM2 and",
                        "it's contents may be quite large.");
        break;
    default: break;
    }
}

// Both dialogs use the same save request. The file chosen first only names the RIP directory, by
// its part before the last '/' or "." without one; the second gives the output data file. If the
// run's plate has no Default set, one is fetched and masked over every well. That set becomes the
// slot's current analysis set before the run is rebuilt and the glob program is spawned.
bool globRunDirectory() {
    kvui::FileDialogRequest request;
    request.kind = kvui::FileDialogRequest::Save;
    request.filter = std::string(FileTypeTable[4].filter) + FileTypeTable[5].filter + FileTypeTable[0].filter + "|";
    request.defaultExtension = ".tad";
    request.overwritePrompt = true;
    request.initialFolder = appPaths().appFolder + "/data";
    request.title = "Please choose a RIP directory...";
    const kvui::FileDialogAnswer inside = kvui::fileDialog(request);
    if (!inside.ok) return false;
    request.title = "Please choose an output data file name...";
    const kvui::FileDialogAnswer output = kvui::fileDialog(request);
    if (!output.ok) return false;
    const size_t slash = inside.path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? std::string(".") : inside.path.substr(0, slash);

    InstrumentSlot& slot = curSlot();
    slot.rip.unlockAll();
    slot.rip.path() = directory;
    appPaths().dataFilePath = output.path;
    if (CRun* run = slot.run.getRun()) {
        run->loadFile((directory + "/rip.mast").c_str());
        PlateSet& plate = run->getConfig().plate();
        if (!plate.findAnalysisSet("Default")) {
            if (WellSet* set = plate.getAnalysisSet("Default"))
                for (int32_t w = 0; w < set->getWellCount(); ++w) set->setMask(w, 1);
        }
        AnalSet* set = run->findAnalSet("Default");
        slot.currentAnalysisSet = set ? set : run->getAnalSet("Default");
        run->rebuild();
    }
    if (!SpawnExeGlob()) {
        MessageBoxf("There was an error creating a data file.");
        return false;
    }
    return true;
}

// Requires a loaded run with status history. The word is stored under "calnormtype" in the machine
// information, and the run is then reprocessed from its plate reads.
void setCalibrationNormalisation(const char* word) {
    CoreInterface& run = curSlot().run;
    if (!run.getRun() || !run.hasStatusHistory()) {
        MessageBoxf("This action requires an open data file.");
        return;
    }
    OptionMap info;
    run.getMachInfo(info);
    info.setString("calnormtype", word);
    run.setMachInfo(info);
    reprocessRun();
}

// The editor is started on the file. When a handle comes back the call waits on it, and nothing
// happens when the editor isn't found.
void editOptionFile(const std::string& path) {
    std::string editor;
    if (!kvplat::findProgram("NOTEPAD.EXE", editor)) return;
    kvplat::ProgramStart start;
    start.program = editor;
    start.argv = {editor, path};
    const int64_t handle = kvui::startProgram(start);
    if (handle > 0) kvui::waitProgram(handle, -1);
}

// The frame's window id follows "-o", or 0 without a frame. The black-box variant adds "-p", "-s"
// and the devtree path. The program is started detached and not waited on.
void startEnumerator(bool blackBox, QWidget* frame) {
    std::string program;
    if (!kvplat::findProgram("utils/devcensus.exe", program)) return;
    kvplat::ProgramStart start;
    start.program = program;
    start.argv = {program, "-o", std::to_string(frame ? static_cast<unsigned long long>(frame->winId()) : 0ULL)};
    if (blackBox) {
        start.argv.push_back("-p");
        start.argv.push_back("-s");
        start.argv.push_back(appPaths().appFolder + "/data/devtree");
    }
    start.detached = true;
    kvui::startProgram(start);
}

// Menu texts are gathered recursively from the entry tree, so each command gets the label of its
// menu entry. add looks up the text by id, and an id missing from the tree gets an empty text.
void addDebugCommands(kvui::CommandTable& table, QWidget* frame) {
    std::map<int, QString> texts;
    std::function<void(const std::vector<MenuEntry>&)> collect = [&](const std::vector<MenuEntry>& items) {
        for (const MenuEntry& e : items) {
            if (e.id > 0) texts[e.id] = QString::fromUtf8(e.text);
            collect(e.items);
        }
    };
    collect(debugMenuEntries());
    auto add = [&](int id, kvui::CommandHandler handler, kvui::UpdateRule rule = {}) {
        table.add(id, texts[id], std::move(handler), std::move(rule));
    };

    // Items without an effect.
    for (int id : {32785, 32824, 32823, 32825, 32918, 32802, 32919, 32828, 32829, 32830, 32831, 32832})
        add(id, [] {});

    for (const DebugFlag& flag : debugFlags()) {
        const DebugFlag* f = &flag;
        // The new status box entry is always shown checked and disabled, though its handler still
        // toggles the file.
        if (flag.id == kNewStatus) {
            add(flag.id, [f] { toggleDebugFlag(*f); }, [](kvui::CommandUpdate& u) {
                u.setCheck(true);
                u.enable(false);
            });
            continue;
        }
        // The other flags are enabled only when their path can be resolved, and checked while
        // their marker file exists.
        add(flag.id, [f] { toggleDebugFlag(*f); }, [f](kvui::CommandUpdate& u) {
            const std::string path = debugFlagPath(*f);
            u.enable(!path.empty());
            u.setCheck(debugMenuExists(path));
        });
    }

    const struct {
        int id;
        const char* word;
    } norms[] = {{kNoNormalization, "none"}, {kNormalizeWell, "well"}, {kNormalizePlate, "plate"}};
    // Each normalisation item is checked when the run's stored word equals its own word; with no
    // run none is checked.
    for (const auto& n : norms) {
        const char* word = n.word;
        add(n.id, [word] { setCalibrationNormalisation(word); },
            [word](kvui::CommandUpdate& u) { u.setCheck(calNormType() == word); });
    }

    // Clicking a width sets it, or returns to 16 when it is already set, keeping the chop side.
    // For example, -12 with a click on 12 bits gives -16, and a click on 8 bits gives -8.
    for (int i = 0; i < 7; ++i) {
        const int bits = 14 - 2 * i;
        add(kAdc14 + i,
            [bits] {
                int& setting = adcBitSetting();
                const int sign = setting < 0 ? -1 : 1;
                setting = sign * (std::abs(setting) == bits ? 16 : bits);
            },
            [bits](kvui::CommandUpdate& u) { u.setCheck(std::abs(adcBitSetting()) == bits); });
    }
    // The two chop items only flip the sign, so the chosen width is kept.
    add(kChopRight, [] { adcBitSetting() = std::abs(adcBitSetting()); },
        [](kvui::CommandUpdate& u) { u.setCheck(adcBitSetting() > 0); });
    add(kChopLeft, [] { adcBitSetting() = -std::abs(adcBitSetting()); },
        [](kvui::CommandUpdate& u) { u.setCheck(adcBitSetting() < 0); });

    // The status box starts or stops according to the running hook. An unset hook counts as not
    // running, and an unset init or end hook is logged as BAD.
    add(kStatusBox,
        [] {
            DebugMenuHooks& h = debugMenuHooks();
            if (!(h.statusRunning && h.statusRunning())) {
                const bool ok = h.initStatus && h.initStatus();
                LogDiag(ok ? "Debug menu:  Status box init(true) OK" : "Debug menu:  Status box init(true) BAD");
            } else {
                const bool ok = h.endStatus && h.endStatus();
                LogDiag(ok ? "Debug menu:  Status box shutdown OK" : "Debug menu:  Status box shutdown BAD");
            }
        },
        [](kvui::CommandUpdate& u) {
            DebugMenuHooks& h = debugMenuHooks();
            u.enable(true);
            u.setCheck(h.statusRunning && h.statusRunning());
        });
    add(kEnumeratorTest, [frame] { startEnumerator(false, frame); });
    add(kEnumeratorBlackBox, [frame] { startEnumerator(true, frame); });

    // Both option editors require a master view. The type options path comes from its hook, and a
    // missing file is reported instead of opened.
    add(kEditTypeOptions, [] {
        if (!curSlot().masterView) {
            MessageBoxf("Something's wrong.  Extremely wrong.");
            return;
        }
        const std::string path = debugMenuHooks().typeOptionsPath ? debugMenuHooks().typeOptionsPath() : "";
        if (!debugMenuExists(path)) {
            MessageBoxf("Couldn't find:\n%s", path.c_str());
            return;
        }
        editOptionFile(path);
    });
    add(kEditUnitOptions, [] {
        if (!curSlot().masterView) {
            MessageBoxf("Something's wrong.  Very, very wrong.");
            return;
        }
        // The unit's options file sits beside the type options file, in a folder named after the
        // unit. For example, "/cfg/model.opts" with unit "u7" gives "/cfg/u7/opts".
        std::string path = debugMenuHooks().typeOptionsPath ? debugMenuHooks().typeOptionsPath() : "";
        const size_t slash = path.find_last_of('/');
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
               (debugMenuHooks().unitName ? debugMenuHooks().unitName() : std::string()) + "/opts";
        if (!debugMenuExists(path)) {
            MessageBoxf("Couldn't find:\n%s", path.c_str());
            return;
        }
        editOptionFile(path);
    });

    add(kExportExt, [] {
        kvui::FileDialogRequest request;
        request.kind = kvui::FileDialogRequest::Open;
        request.title = "Please choose a data file...";
        request.filter = std::string(FileTypeTable[4].filter) + FileTypeTable[5].filter + FileTypeTable[0].filter + "|";
        request.initialFolder = appPaths().userFolder;
        const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
        if (answer.ok) exportExtSections(answer.path);
    });
    add(kDumpCalibration, [] {
        kvui::FileDialogRequest request;
        request.kind = kvui::FileDialogRequest::Open;
        request.title = "Please choose a \"dye\" file...";
        request.filter = "All Files (*.*)|*.*||";
        request.initialFolder = debugMenuHooks().dyeFolder ? debugMenuHooks().dyeFolder() : std::string();
        const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
        if (answer.ok) dumpCalibrationFile(answer.path);
    });
    // Both dumps share this handler, which branches on the captured id. The run comes from the
    // quant view after the file is chosen, and without a quant view nothing is written or shown.
    for (int id : {kDumpPlate, kDumpWells}) {
        add(id, [id] {
            kvui::FileDialogRequest request;
            request.kind = kvui::FileDialogRequest::Save;
            request.title = "Please choose an output CSV file name...";
            request.filter = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||";
            request.defaultExtension = ".csv";
            request.initialFolder = appPaths().appFolder + "/data";
            const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
            if (!answer.ok) return;
            ResultView* quant = curSlot().quantView;
            if (!quant) return;
            CoreInterface run = quant->runHandle();
            if (id == kDumpPlate) {
                if (run.getRun() && ExportColorMatrixFormulas(run, answer.path) >= 0)
                    MessageBoxf("Export successful");
                else
                    MessageBoxf("Unable to export data, sorry.");
            } else {
                if (run.getRun() && run.writeReport(answer.path.c_str()))
                    MessageBoxf("Export successful");
                else
                    MessageBoxf("Unable to export data");
            }
        });
    }
    add(kGlob, [] { globRunDirectory(); });

    // The log viewer is opened for the frame captured when the commands were added.
    add(mainid::kViewDebugLog, [frame] { showLogViewer(DebugLogViewer, frame); });
}
