// Paths. The system builds many paths the Windows way ('\' separators, drive
// letters, "%SystemDrive%"); this unit is the one place that maps them to
// native paths, splits and builds Windows command lines, and finds the
// programs the system starts by their Windows names.
//
// Drives: "X:" stands for driveFolder('X') (KV_DRIVE_X, else
// "<KV_DRIVE_ROOT>/x", by default "<application folder>/drives/x"; see
// Settings.h). The system drive is systemDriveLetter(): "SystemDrive" and
// "%SystemDrive%" name it, and a path rooted without a drive ("\Program
// Files\...") lies on it.
#pragma once

#include <string>
#include <vector>

namespace kvplat {

// The path with every '\' turned into '/'. Nothing else changes.
std::string nativePath(const std::string& path);

// `folder` and `name` joined by exactly one '/', separators mapped as by
// nativePath. An empty folder gives the name alone, an empty name the folder.
std::string joinPath(const std::string& folder, const std::string& name);

// A file of the application folder: joinPath(appDir(), name).
std::string appPath(const std::string& name);

// The text after the last '/' or '\' (the whole text when there is none).
std::string lastComponent(const std::string& path);

// --- Windows paths ------------------------------------------------------

// The value the system's Windows programs read from an environment variable
// that names a place: "SystemDrive" -> "C:" (the system drive's letter and a
// colon), "SystemRoot" and "windir" -> "C:\Windows", "ProgramFiles" ->
// "C:\Program Files" (names without regard to case); any other name gives
// the process environment's value ("" when unset).
std::string windowsVariable(const std::string& name);

// Maps a Windows path to a native one, without looking at the disk:
//   "%SystemDrive%", "%SystemRoot%", "%windir%", "%ProgramFiles%" are
//     replaced by windowsVariable (other %NAME% stay as they are);
//   "X:\a\b", "X:a", "X:" -> driveFolder('X') + "/a/b" (letters of either case);
//   "\a\b" (rooted, no drive) -> the system drive's folder + "/a/b";
//   a "\\?\" prefix is dropped;
//   "\\server\share\a" keeps its leading "//";
//   anything else (relative paths, native absolute paths) only has its
//     separators mapped.
// Every '\' becomes '/', runs of separators become one, and a trailing
// separator stays (one).
std::string mapWindowsPath(const std::string& path);

// mapWindowsPath, then each component looked up on the disk: a component
// that exists as written is kept; otherwise the entry of that folder whose
// name matches without regard to case (the letters A-Z and a-z) is taken,
// the first in byte order when several do. From the first component that
// matches nothing, the rest is kept as written (so the path of a file still
// to be made resolves too). "." and ".." are kept.
std::string resolvePath(const std::string& path);

// --- Windows command lines ----------------------------------------------

// Splits a whole command line as Windows' CommandLineToArgvW does:
// The program name (argv[0]): when the line starts with '"', everything up to
// the next '"' (backslashes are plain characters there); otherwise everything
// up to the first blank or tab. The arguments after it:
//   - blanks and tabs outside quotes separate arguments;
//   - 2n backslashes followed by '"' give n backslashes, and the '"' opens
//     or closes a quoted part;
//   - 2n+1 backslashes followed by '"' give n backslashes and a literal '"';
//   - backslashes not followed by '"' are literal;
//   - inside a quoted part, "" gives a literal '"' and ends the quoted part;
//     outside one, """ gives a literal '"'.
// An empty line (or one of blanks only) gives no arguments at all.
std::vector<std::string> splitCommandLine(const std::string& line);
// The argument rules above applied to the whole text (a command line's
// arguments without the program name, as WinMain's lpCmdLine).
std::vector<std::string> splitArguments(const std::string& args);

// One argument written so that the rules above give it back: as it is when
// it is not empty and holds no blank, tab, newline, vertical tab or '"';
// otherwise in quotes, with each '"' preceded by 2n+1 backslashes (n the
// backslashes before it) and the backslashes before the closing quote doubled.
std::string quoteArgument(const std::string& arg);
// argv as one line: argv[0] as a program name (in quotes when empty or when
// it holds a blank or tab; a '"' cannot be part of one and is left out),
// then each argument by quoteArgument, separated by one blank.
// splitCommandLine(joinCommandLine(argv)) == argv for every argv whose
// argv[0] holds no '"'.
std::string joinCommandLine(const std::vector<std::string>& argv);
// The arguments alone, each by quoteArgument, separated by one blank.
std::string joinArguments(const std::vector<std::string>& args);

// --- Programs -------------------------------------------------------------

// Finds the program that a Windows program name or path gives. The last
// component without a trailing ".exe" (any case) is the program's name; our
// programs have no extension.
//   - A bare name ("WIRETALK.EXE", "wiretalk") is looked for in the program
//     folder (appDir()), then in its subfolder "utils".
//   - A path ("C:\Program Files\KV\WIRETALK.EXE", an install record's
//     APP_PATH + APP_NAME, "utils\cyclerflash.exe") is looked for in its own
//     folder only; the folder is mapped and resolved as by resolvePath, a
//     relative one taken from `base` (default: the program folder).
// In a folder, the name is matched exactly, then without regard to case,
// then the last component as given (with its extension) the same two ways;
// the match must be an executable regular file. True with the native path;
// false with the reason (naming the folders searched) in `error`.
bool findProgram(const std::string& name, std::string& path, std::string* error = nullptr,
                 const std::string& base = "");

}  // namespace kvplat
