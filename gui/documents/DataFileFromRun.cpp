/*
 * Turns a finished run directory into a data file. The output path comes from a save dialog that
 * reopens until the user picks a writable file or cancels. The status file, the plate reads and
 * any run-trace files are loaded into the run, and the file is saved through the context's
 * callback, with retries. Afterwards the run directory is rotated into numbered backups under a
 * lock file; when that fails, the directory is removed only if the save succeeded. The FinalPath
 * helpers write and read a path in the run directory.
 */
#include "gui/documents/DataFileFromRun.h"

#include "analysis/CRun.h"
#include "analysis/interface/CoreInterface.h"
#include "communication/utilities/Logger.h"
#include "core/RIP.h"
#include "core/RunData.h"
#include "gui/documents/DocumentPaths.h"
#include "gui/kit/GuiUtilities.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "ui/Seams.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kNameBuffer = 260;  // names must be shorter
// Up to 10 lock attempts, with 9 waits of 500 ms between them: about 4.5 s at most.
constexpr int kLockTries = 10;
constexpr int kLockRetryMs = 500;
// Each of the 50 FinalPath attempts waits 100 ms first, so writing gives up after about 5 s.
constexpr int kFinalPathTries = 50;
constexpr int kFinalPathDelayMs = 100;
constexpr std::size_t kFinalPathCap = 4096;
// Retries after the first failed save, for at most 6 attempts in all.
constexpr int kSaveRetries = 5;

// lstat does not follow links, so a dangling link still counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder; an empty path never does.
bool dataFileFromRunIsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a file, or a folder with its contents (links are removed, never
// followed).
bool removeEntry(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    // Succeeds only if no error was reported and nothing remains at the path.
    return !ec && !exists(path);
}

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// Steps 2 to 4 of choosing the output file: the dialog until a writable
// file or Cancel.
void askForOutputFile(DataFileContext& context) {
    std::string& dataFilePath = *context.dataFilePath;
    std::string name;
    // Falls back to "default" when there is no template or it fails to expand.
    if (context.nameTemplate.empty() ||
        !expandFileNameTemplate(context.nameTemplate, context.templateValues, name))
        name = "default";
    std::string folder = context.userFolder + "/Data";
    for (;;) {
        kvui::FileDialogRequest request;
        request.kind = kvui::FileDialogRequest::Save;
        request.title = kOutputDataFileTitle;
        request.filter = kOutputDataFileFilter;
        request.initialFolder = folder;
        request.fileName = name;
        request.defaultExtension = ".tad";
        request.overwritePrompt = true;
        const kvui::FileDialogAnswer answer = kvui::fileDialog(request);
        // Cancel leaves the context's path empty, which callers read as no file chosen.
        if (!answer.ok) {
            dataFilePath.clear();
            return;
        }
        dataFilePath = answer.path;
        if (!IsReadOnlyFile(dataFilePath)) return;
        MessageBoxf("%s is read-only.\n\nPlease correct this, or choose another output data file.",
                    dataFilePath.c_str());
        // The dialog reopens in the refused file's folder with its name filled in.
        folder = FTgetDir(dataFilePath);
        name = FTgetBaseName(dataFilePath);
    }
}

}  // namespace

// A missing path or an empty one is not read-only, so a new file may be chosen. A file counts as
// read-only when no write bit is set or this process may not write it.
bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Returns false for a null path pointer. A path already chosen is kept unless force is set; the
// result tells whether a path is set afterwards.
bool ChooseOutputDataFile(DataFileContext& context, bool force) {
    if (!context.dataFilePath) return false;
    if (!context.dataFilePath->empty() && !force) return true;
    askForOutputFile(context);
    return !context.dataFilePath->empty();
}

bool SpawnExeGlob(DataFileContext& context) {
    // Needs the path, the run directory and the run; without the directory on disk nothing is
    // loaded or saved.
    if (!context.dataFilePath || !context.rip || !context.run) return false;
    RIP& rip = *context.rip;
    std::string& dataFilePath = *context.dataFilePath;
    const std::string runDirectory = rip.path();
    const std::string statusFile = runDirectory + "/stats";
    if (!dataFileFromRunIsFolder(runDirectory)) {
        MessageBoxf("An attempt has been made to make a data file with no RIP directory.");
        LogError("LumMon Error: An attempt has been made to make a data file with no RIP directory.");
        LogDiag("Call to ::glob() but ripexists()==0.");
        return false;
    }
    if (dataFilePath.empty()) {
        askForOutputFile(context);
        if (dataFilePath.empty()) return false;
    }
    // An existing file at the path stays until the new one replaces it
    // whole: the save is atomic, so a failed save keeps the previous file.
    CoreInterface& run = *context.run;
    run.appendStatusFile(statusFile.c_str());
    int32_t reads = 0;
    try {
        run.loadPlateReads(runDirectory.c_str(), reads);
    } catch (int code) {
        // A read of another geometry than the run's: the reads before it stay.
        LogDiagF("SpawnExeGlob: plate reads of %s refused (%d).", runDirectory.c_str(), code);
    }
    AttachRunTrace(runDirectory, run);

    const std::string path = dataFilePath;
    // The first attempt passes the path's folder, the rest of the path and false; the retries pass
    // the folder, the base name and true, and stop at the first success.
    bool saved = context.saveDataFile && context.saveDataFile(FTgetDir(path), path.substr(FTgetDir(path).size()), false);
    if (!saved) {
        MessageBoxf("There was a problem creating the data file:\n   \"%s\"\nafter a run.  Please save the file "
                    "to a different location.",
                    path.c_str());
        LogError("LumMon Error: Lumetra Monitor failed to save/create the data file:");
        LogErrorF("          %s after a run.", path.c_str());
        for (int i = 0; i < kSaveRetries && !saved && context.saveDataFile; ++i)
            saved = context.saveDataFile(FTgetDir(path), FTgetBaseName(path), true);
        if (!saved) {
            MessageBoxf("There was a problem creating the data file:\n   \"%s\"\nafter a run.  The file will be "
                        "missing or corrupted.",
                        path.c_str());
            LogError("LumMon Error: There was a problem creating the data file:");
            LogErrorF("          %s after a run.", path.c_str());
            LogError("          The file will be missing or corrupted.");
            LogDiagF("SpawnExeGlob(\"%s\",\"%s\") fails.", runDirectory.c_str(), path.c_str());
        }
    }
    // Cleared whatever the outcome, so the next run has to choose its output file again.
    dataFilePath.clear();

    // A directory whose path contains buRIP is never rotated. A rotation that reports failure
    // removes the directory only when the data file was saved.
    if (runDirectory.find("buRIP") == std::string::npos &&
        RotateBackups(runDirectory, BackupPrefix(runDirectory), 10) != 0) {
        if (saved) {
            LogDiag("glob():  copyback fails:  removing RIP directory after glob.");
            rip.destroy();
        } else {
            // Without a data file the run directory is the run's only copy.
            LogDiagF("glob():  copyback fails:  no data file was made, RIP directory %s kept.",
                     runDirectory.c_str());
        }
    }
    return saved;
}

// Drops a trailing "RIP" and appends "buRIP": "/x/RIP/" gives "/x/buRIP", and "/x/run" gives
// "/x/runbuRIP".
std::string BackupPrefix(const std::string& runDirectory) {
    std::string path = withoutTrailingSeparators(runDirectory);
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "RIP") == 0) path.resize(path.size() - 3);
    return path + "buRIP";
}

// Numbers have at least two digits: 3 gives prefix + "03", and 12 gives prefix + "12".
std::string BackupName(const std::string& prefix, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", number);
    return prefix + digits;
}

// Returns 0 on success and 1 otherwise, including when count is at most 0 or the path is missing.
// Name 0 is the lock. With count 10, number 10 is removed, 9 to 1 move up by one, and the path
// becomes number 01.
int RotateBackups(const std::string& path, const std::string& prefix, int count) {
    if (count <= 0 || !exists(path)) return 1;
    // Every name of the rotation must fit the name buffer; the largest
    // number gives the longest.
    for (int i = 0; i <= count; ++i)
        if (BackupName(prefix, i).size() >= kNameBuffer) return 1;

    // Each step asks the save fault hook first (tests fail or end the
    // rotation there): the lock's creation, then every move.
    auto step = [](kvplat::SaveStep what, int count) {
        // A nonzero answer from the hook refuses the step; count is the step's number, 0 for the
        // lock and then 1, 2 and so on for the moves.
        const int e = kvplat::saveFault(what, count);
        if (e) LogDiagF("RotateBackups: step %d refused (%d).", count, e);
        return e == 0;
    };
    if (!step(kvplat::SaveStep::Create, 0)) return 1;
    const std::string lock = BackupName(prefix, 0);
    int lockFd = -1;
    bool held = false;
    for (int attempt = 0; attempt < kLockTries && !held; ++attempt) {
        if (attempt > 0) kvui::sleepMs(kLockRetryMs);
        std::string note;
        held = kvplat::takeHolderLock(lock, &lockFd, &note);
        if (!note.empty()) LogDiagF("RotateBackups: %s.", note.c_str());
    }
    if (!held) {
        LogDiagF("RotateBackups: lock %s not taken.", lock.c_str());
        return 1;
    }
    bool ok = true;
    int moves = 0;
    const std::string oldest = BackupName(prefix, count);
    if (exists(oldest) && !(step(kvplat::SaveStep::Rename, ++moves) && removeEntry(oldest))) ok = false;
    // Stops at the first refused or failed move.
    for (int i = count; ok && i >= 2; --i) {
        const std::string from = BackupName(prefix, i - 1);
        if (exists(from) &&
            !(step(kvplat::SaveStep::Rename, ++moves) && std::rename(from.c_str(), BackupName(prefix, i).c_str()) == 0))
            ok = false;
    }
    if (ok && !(step(kvplat::SaveStep::Rename, ++moves) && std::rename(path.c_str(), BackupName(prefix, 1).c_str()) == 0))
        ok = false;
    // The lock is released after a failure too, and a failed release also makes the result 1.
    if (!kvplat::releaseHolderLock(lock, lockFd)) ok = false;
    return ok ? 0 : 1;
}

// Skips files that are missing, empty or unreadable within the cap. Each file's bytes replace the
// run's extra entry of the same name.
void AttachRunTrace(const std::string& folder, CoreInterface& run) {
    for (const char* name : {"runtrace.csv", "runtrace.data"}) {
        const std::string file = folder + "/" + name;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || st.st_size <= 0) continue;
        std::string bytes;
        std::string error;
        if (!kvplat::readFileBounded(file, bytes, kvplat::kDefaultReadCap, &error)) {
            LogDiagF("AttachRunTrace: %s not attached: %s", file.c_str(), error.c_str());
            continue;
        }
        run.getRun()->getRunData().extraEntry(name).assign(bytes.begin(), bytes.end());
    }
}

void WriteFinalPath(const std::string& folder, const std::string& path) {
    const std::string file = folder + "/FinalPath";
    // Waits before every attempt, the first included, and gives up silently after the last.
    for (int attempt = 0; attempt < kFinalPathTries; ++attempt) {
        kvui::sleepMs(kFinalPathDelayMs);
        if (kvplat::saveFile(file, path)) return;
    }
}

void ReadFinalPath(const std::string& folder, std::string& path) {
    // Any local process may write the run directory: only the first line of
    // the first 4096 bytes is read, and a line not ended within them is
    // refused rather than cut.
    long long size = 0;
    FILE* file = kvplat::openRegularFile(folder + "/FinalPath", &size);
    if (!file) return;
    char buffer[kFinalPathCap];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    const std::string text(buffer, n);
    // The line ends at a CR, an LF or a NUL; the three-character string is needed because a
    // literal NUL would otherwise end it.
    const std::size_t end = text.find_first_of(std::string("\r\n\0", 3));
    // With no line end, the text is accepted only when the whole file fit in the buffer.
    if (end == std::string::npos && size > static_cast<long long>(n)) return;
    const std::string line = text.substr(0, end);
    // An empty first line leaves the caller's path unchanged, as a missing file does.
    if (!line.empty()) path = line;
}
