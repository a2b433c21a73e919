/*
 * Loads shared libraries with dlopen, taking a name relative to the application folder and trying
 * ".so" names beside a missing ".dll" one. Each failure stores its text in a thread-local string
 * that libraryError returns. Success never clears that text, so it is the calling thread's last
 * failure, not the outcome of its last call.
 */
#include "platform/Library.h"

#include "platform/Path.h"
#include "platform/Settings.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

namespace kvplat {

namespace {

thread_local std::string tError;

bool isFile(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* open(const std::string& path) {
    // Clears any pending dlerror text so the text read after a failed dlopen belongs to this call.
    dlerror();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        tError = e ? e : ("cannot load " + path);
    }
    return h;
}

}  // namespace

std::string libraryPath(const std::string& name) {
    std::string p = nativePath(name);
    if (!p.empty() && p[0] == '/') return p;
    return joinPath(appDir(), p);
}

void* loadLibrary(const std::string& name) {
    if (name.empty()) {
        tError = "no library name";
        return nullptr;
    }
    std::string path = libraryPath(name);
    // Example: "drv\x.DLL" becomes appDir/drv/x.DLL, with the suffix matched without regard to
    // case. When that is not a regular file, appDir/drv/libx.so and then appDir/drv/x.so are
    // tried. When neither exists, the ".DLL" path is opened and its failure is reported.
    if (!isFile(path) && path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dll") == 0) {
        size_t slash = path.rfind('/');
        std::string folder = path.substr(0, slash + 1);
        std::string base = path.substr(slash + 1, path.size() - slash - 5);
        for (const std::string& alt : {folder + "lib" + base + ".so", folder + base + ".so"}) {
            if (isFile(alt)) return open(alt);
        }
    }
    return open(path);
}

void* librarySymbol(void* handle, const std::string& symbol) {
    if (!handle) return nullptr;
    dlerror();
    void* s = dlsym(handle, symbol.c_str());
    if (!s) {
        const char* e = dlerror();
        tError = e ? e : ("no symbol " + symbol);
    }
    return s;
}

bool freeLibrary(void* handle) {
    if (!handle) return false;
    if (dlclose(handle) != 0) {
        const char* e = dlerror();
        tError = e ? e : "dlclose failed";
        return false;
    }
    return true;
}

std::string libraryError() { return tError; }

}  // namespace kvplat
