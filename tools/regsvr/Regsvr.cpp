/*
 * Turns regsvr's arguments into one register or unregister call on a library, and reports the
 * result as an Outcome holding an exit code and a message. run first scans every argument for /s,
 * so the silent flag also covers argument errors. It then sorts each argument into option or
 * library name. A relative name is made absolute against the current folder before loading. The
 * entry point is looked up by name. Nothing is printed here: the caller reads Outcome.silent and
 * decides whether the message is shown.
 */
#include "tools/regsvr/Regsvr.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "platform/Library.h"

namespace kvregsvr {

namespace {

const char* const kUsage =
    "Usage: regsvr [/u] [/s] dllname\n"
    "/u - Unregister server\n"
    "/s - Silent; display no message boxes";

// "/u", "-S": a '/' or '-' and letters only. Anything else (an absolute path
// such as "/opt/kv/libwellmap.so") names the library.
bool isOption(const std::string& a) {
    // A lone "/" or "-" fails the size test and so names the library. "-x1" fails the letter test
    // on its digit and names it too.
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return false;
    for (size_t i = 1; i < a.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(a[i]))) return false;
    return true;
}

bool isOption(const std::string& a, char letter) {
    // Only two-character options match a letter. "/su" is an option but neither /s nor /u, so run
    // rejects it as unrecognized.
    return a.size() == 2 && isOption(a) && std::tolower(static_cast<unsigned char>(a[1])) == letter;
}

std::string absolute(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    char buffer[4096];
    // When getcwd fails, the name is passed on unchanged, still relative.
    if (!getcwd(buffer, sizeof buffer)) return name;
    return std::string(buffer) + "/" + name;
}

// Takes o by value, so the silent flag already set by the first scan stays in the returned
// Outcome.
Outcome fail(Outcome o, int code, const std::string& text) {
    o.exitCode = code;
    o.message = text;
    return o;
}

}  // namespace

Outcome run(const std::vector<std::string>& args) {
    Outcome o;
    bool unregister = false;
    std::string library;
    // The options first, so /s holds for an argument error that follows it.
    for (const std::string& a : args)
        if (isOption(a, 's')) o.silent = true;
    // Arguments are checked in order, so "/x a b" reports the flag /x before the extra argument b.
    for (const std::string& a : args) {
        if (isOption(a)) {
            if (isOption(a, 'u')) {
                unregister = true;
            } else if (!isOption(a, 's')) {
                return fail(o, kFailArgs, "Unrecognized flag: " + a + "\n\n" + kUsage);
            }
        } else if (library.empty()) {
            // The first non-option is the library; any later one is an error.
            library = a;
        } else {
            return fail(o, kFailArgs, std::string("Extra argument on command line: ") + a + "\n\n" + kUsage);
        }
    }
    if (library.empty()) return fail(o, kFailArgs, std::string("To register a module, you must provide a binary name.\n\n") + kUsage);

    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    void* handle = kvplat::loadLibrary(absolute(library));
    if (!handle)
        return fail(o, kFailLoad,
                    "The module \"" + library +
                        "\" failed to load.\n\nMake sure the binary is stored at the specified path or debug it to "
                        "check for problems with the binary or dependent .DLL files.\n\n" +
                        kvplat::libraryError());
    using Entry = int32_t (*)();
    auto entry = reinterpret_cast<Entry>(kvplat::librarySymbol(handle, entryName));
    if (!entry)
        return fail(o, kFailEntry,
                    "The module \"" + library + "\" was loaded but the entry-point " + entryName +
                        " was not found.\n\nMake sure that \"" + library +
                        "\" is a valid DLL or OCX file and then try again.");
    const int32_t hr = entry();
    // The library stays loaded until the process ends: a library may keep
    // work for its exit.
    if (hr < 0) {
        char code[16];
        // A negative result is printed through its unsigned bits: -2147220992 becomes 0x80040200.
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
        return fail(o, kFailCall,
                    "The module \"" + library + "\" was loaded but the call to " + entryName +
                        " failed with error code " + code +
                        ".\n\nFor more information about this problem, search online using the error code as a "
                        "search term.");
    }
    // exitCode stays kOk, and the message names the entry point that was called.
    o.message = std::string(entryName) + " in " + library + " succeeded.";
    return o;
}

}  // namespace kvregsvr
