// Script commands on files, programs and the screen store: //LOADFILE(),
// //RUN(), //RUNSCRIPT(), //SAVE() with a name, //APPEND(), //STORESCREEN(),
// //RESTORESCREEN() and //APPENDSCREEN().
#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "tools/wiretalk/core/ScriptHandlers.h"
#include "tools/wiretalk/core/TTerminalForm.h"
#include "tools/wiretalk/core/TextUtil.h"
#include "tools/wiretalk/core/WriteLogFile.h"
#include "ui/Seams.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wiretalk::handlers {

namespace {

constexpr ScriptFlow kNext = ScriptFlow::Next;
// Files that scripts load: read whole, up to this size.
constexpr size_t kScriptFileCap = 16u * 1024u * 1024u;
constexpr size_t kLineCap = 4096;

std::string scriptFileCommandsTail(const std::string& s, size_t at) { return at < s.size() ? s.substr(at) : std::string(); }

ScriptFlow error(TTerminalForm& f, const std::string& message) { return f.ScriptError(message, "wiretalk: " + message); }

bool isRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An entry that is there and is no folder (a device or a pipe counts; it
// fails later, when it is read).
bool isFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The file-name rules: the name after the literal with its variables
// replaced in file-name mode; the session's folder becomes the program
// folder; ".TXT" added to a name without a dot. False for a refused name
// (one that holds ".EXE", ".DLL", ".LIB" or ".COM").
bool fileName(TTerminalForm& f, const ScriptRun& r, size_t literal, std::string& name) {
    name = f.SubstituteVariables(scriptFileCommandsTail(r.Upper, literal), TTerminalForm::Target::SaveDialog);
    f.CurrentFolder = AppFolder;
    if (name.find('.') == std::string::npos) name += ".TXT";
    for (const char* refused : {".EXE", ".DLL", ".LIB", ".COM"})
        if (name.find(refused) != std::string::npos) return false;
    return true;
}

}  // namespace

ScriptFlow loadFile(TTerminalForm& f, ScriptRun& r) {
    const std::string parameter = text::trimmed(scriptFileCommandsTail(r.Upper, 12));
    const std::string path = f.GetVariable(parameter);
    if (path.empty() &&
        error(f, "Error->Path is null on FileExists query (check variable -> [" + parameter + "])") == ScriptFlow::End)
        return ScriptFlow::End;
    const std::string native = path.empty() ? std::string() : f.SessionPath(path);
    if (!isFile(native) && error(f, "Error->File cannot be found (" + path + ")") == ScriptFlow::End)
        return ScriptFlow::End;
    f.FileIO.Clear();
    std::string bytes;
    if (native.empty() || !kvplat::readFileBounded(native, bytes, kScriptFileCap))
        return error(f, "Error->File cannot be opened(" + path + ")");
    f.FileIO.SetText(bytes);
    for (const std::string& line : f.FileIO.Lines) f.HandleReply(line.substr(0, kLineCap), "SCRIPT");
    return kNext;
}

ScriptFlow run(TTerminalForm& f, ScriptRun& r) {
    const std::vector<std::string> argv = kvplat::splitCommandLine(scriptFileCommandsTail(r.Upper, 8));
    if (argv.empty() || argv[0].empty()) return kNext;
    // The program: as named (any letter case, relative to the session's
    // folder), or without a Windows ".EXE", or else looked up in PATH.
    kvui::ProgramStart start;
    start.argv = argv;
    start.detached = true;
    start.workingFolder = f.CurrentFolder;
    std::string program = f.SessionPath(argv[0]);
    if (!isRegularFile(program) && argv[0].size() > 4 && text::upper(argv[0].substr(argv[0].size() - 4)) == ".EXE") {
        const std::string bare = f.SessionPath(argv[0].substr(0, argv[0].size() - 4));
        if (isRegularFile(bare)) program = bare;
    }
    if (!isRegularFile(program) && argv[0].find_first_of("/\\") == std::string::npos) {
        program = argv[0];
        start.searchPath = true;
    }
    start.program = program;
    kvui::startProgram(start);  // a failed start is not reported
    return kNext;
}

ScriptFlow runScript(TTerminalForm& f, ScriptRun& r) {
    std::string name;
    const bool allowed = fileName(f, r, 14, name);
    std::string bytes;
    if (!allowed || !kvplat::readFileBounded(f.SessionPath(name), bytes, kScriptFileCap))
        return error(f, "Error: Invalid Script File Name Specified! Can't find (" + name + ")");
    f.ClipboardMemo.SetText(bytes);
    r.LineIndex = -1;
    return kNext;
}

ScriptFlow saveFile(TTerminalForm& f, ScriptRun& r) {
    std::string name;
    if (!fileName(f, r, 9, name))
        return f.ScriptError("Error: Invalid File Name Specified!", "wiretalk: Invalid File Name Specified!");
    if (!kvplat::saveFile(f.SessionPath(name), f.Terminal.Text())) {
        const std::string message = "Error: Invalid File Name Specified! (" + name + ")";
        return f.ScriptError(message, message);
    }
    return kNext;
}

ScriptFlow appendFile(TTerminalForm& f, ScriptRun& r) {
    std::string name;
    if (!fileName(f, r, 11, name))
        return f.ScriptError("Error: Invalid File Name Specified!", "wiretalk: Invalid File Name Specified!");
    const int fd = ::open(f.SessionPath(name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return f.ScriptError("Error: Unable to Append File!", "wiretalk: Unable to Append File!");
    // The terminal's text with every line break as CR LF.
    const std::string bytes = f.Terminal.Text();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a write error after the opening is not reported
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return kNext;
}

ScriptFlow storeScreen(TTerminalForm& f, ScriptRun&) {
    f.FileIO.Lines = f.Terminal.Lines;
    f.FileIO.OpenLine = f.Terminal.OpenLine;
    return kNext;
}

ScriptFlow restoreScreen(TTerminalForm& f, ScriptRun&) {
    f.Terminal.SetText(f.FileIO.Text());
    return kNext;
}

ScriptFlow appendScreen(TTerminalForm& f, ScriptRun&) {
    f.Terminal.SetText(f.Terminal.Text() + f.FileIO.Text());
    return kNext;
}

}  // namespace wiretalk::handlers
