/*
 * Writes and removes the registry entries of a control library's type library and classes, and
 * loads libraries to create controls. registerServer calls registerTypeLib and then registerClass
 * for each record; both build keys under HKEY_CLASSES_ROOT through writeDefault and writeNamed.
 * Unregistration mirrors this, checking that a key exists before deleting its tree. Creation
 * resolves a ProgID or class id through classIdOfProgId and libraryOfClass to a library path. It
 * loads that library through a mutex-guarded cache keyed by path, then looks up KvCreateControl or
 * KvGetTypeLibrary in it. registerLibrary and unregisterLibrary load a library the same way and
 * call its self-registration export.
 */
#include "controls/framework/Module.h"

#include "controls/framework/Control.h"
#include "platform/Registry.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace kvctl {

namespace {

const char* const kClasses = "HKEY_CLASSES_ROOT";

// key("CLSID\\{x}") gives "HKEY_CLASSES_ROOT\\CLSID\\{x}"; every path passed to the registry calls
// here goes through it.
std::string key(const std::string& sub) { return std::string(kClasses) + "\\" + sub; }

bool writeDefault(const std::string& path, const std::string& value) {
    kvplat::RegKey k;
    // The empty value name addresses the key's default value; && stops at the first failed step.
    return k.create(key(path)) && k.writeString("", value);
}

bool writeNamed(const std::string& path, const std::string& name, const std::string& value) {
    kvplat::RegKey k;
    return k.create(key(path)) && k.writeString(name, value);
}

std::string versionText(const TypeLibrary& lib) {
    return std::to_string(lib.major) + "." + std::to_string(lib.minor);
}

bool registerTypeLib(const std::string& path, const TypeLibrary& lib) {
    // A library path that is not absolute, or an empty libId, writes nothing.
    if (lib.libId.empty() || path.empty() || path[0] != '/') return false;
    std::string base = "TypeLib\\" + lib.libId + "\\" + versionText(lib);
    bool ok = writeDefault(base, lib.helpString) && writeDefault(base + "\\FLAGS", "0") &&
              writeDefault(base + "\\0\\win32", path);
    // HELPDIR is the path up to its last slash: "/opt/kv/lib.so" gives "/opt/kv".
    std::string dir = path.substr(0, path.rfind('/'));
    ok = ok && writeDefault(base + "\\HELPDIR", dir);
    for (const TypeInfo& t : lib.types) {
        // Once a write fails, the remaining types are skipped and false is returned; coclass
        // entries get no Interface key.
        if (!ok) break;
        if (t.kind != TypeInfo::DispInterface) continue;
        std::string ik = "Interface\\" + t.guid;
        ok = writeDefault(ik, t.name) &&
             writeDefault(ik + "\\ProxyStubClsid32", "{00020420-0000-0000-C000-000000000046}") &&
             writeDefault(ik + "\\TypeLib", lib.libId) && writeNamed(ik + "\\TypeLib", "Version", versionText(lib));
    }
    return ok;
}

bool unregisterTypeLib(const TypeLibrary& lib) {
    bool ok = true;
    // Each delete is tried even after an earlier one failed; ok records whether all of them
    // succeeded.
    for (const TypeInfo& t : lib.types)
        if (t.kind == TypeInfo::DispInterface && kvplat::regKeyExists(key("Interface\\" + t.guid)))
            ok = kvplat::regDeleteTree(key("Interface\\" + t.guid)) && ok;
    std::string lk = key("TypeLib\\" + lib.libId);
    if (kvplat::regKeyExists(lk)) {
        std::string vk = lk + "\\" + versionText(lib);
        if (kvplat::regKeyExists(vk)) ok = kvplat::regDeleteTree(vk) && ok;
        // The library's key goes with its last version.
        kvplat::RegKey k;
        std::vector<std::string> subs;
        // If the key cannot be opened or its subkeys cannot be listed, it is left in place without
        // changing ok.
        if (k.open(lk) && k.subKeyNames(subs) && subs.empty()) ok = kvplat::regDeleteTree(lk) && ok;
    }
    return ok;
}

bool registerClass(const std::string& path, const TypeLibrary& lib, const ClassRecord& c) {
    std::string ck = "CLSID\\" + c.clsid;
    bool ok = writeDefault(ck, c.typeName) && writeDefault(ck + "\\InprocServer32", path) &&
              writeNamed(ck + "\\InprocServer32", "ThreadingModel", c.threadingModel);
    if (!c.progId.empty()) {
        ok = ok && writeDefault(ck + "\\ProgID", c.progId) && writeDefault(c.progId, c.typeName) &&
             writeDefault(c.progId + "\\CLSID", c.clsid);
    }
    if (c.control) {
        // With control false, as propertyPageRecord sets it, none of Control, MiscStatus or
        // ToolboxBitmap32 is written.
        ok = ok && writeDefault(ck + "\\Control", "") && writeDefault(ck + "\\MiscStatus", "0") &&
             writeDefault(ck + "\\MiscStatus\\1", std::to_string(c.miscStatus)) &&
             writeDefault(ck + "\\ToolboxBitmap32", path + ", 1");
    }
    if (c.insertable) ok = ok && writeDefault(ck + "\\Insertable", "");
    if (c.withTypeLib) ok = ok && writeDefault(ck + "\\TypeLib", lib.libId) && writeDefault(ck + "\\Version", versionText(lib));
    return ok;
}

bool unregisterClass(const ClassRecord& c) {
    bool ok = true;
    // A missing key is not a failure; only a failed delete makes the result false.
    if (kvplat::regKeyExists(key("CLSID\\" + c.clsid))) ok = kvplat::regDeleteTree(key("CLSID\\" + c.clsid));
    if (!c.progId.empty() && kvplat::regKeyExists(key(c.progId))) ok = kvplat::regDeleteTree(key(c.progId)) && ok;
    return ok;
}

struct Loaded {
    void* handle = nullptr;
};
std::mutex g_libMutex;
std::map<std::string, Loaded>& libraries() {
    static auto* m = new std::map<std::string, Loaded>;
    return *m;
}

// Returns the cached handle when this exact path string was loaded before; a different spelling of
// the same file gets its own cache entry.
void* loadByPath(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> lock(g_libMutex);
    auto& libs = libraries();
    auto it = libs.find(path);
    if (it != libs.end()) return it->second.handle;
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with dlerror's text
    // rather than at a later call. RTLD_LOCAL keeps the library's symbols out of the global
    // namespace, so each export is found through its own handle.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error) *error = dlerror();
        return nullptr;
    }
    // Control libraries stay loaded for the life of the process: objects and
    // the framework's tables may still point into them.
    libs[path].handle = h;
    return h;
}

// clsid is an output: the resolved class id, which createControl passes to KvCreateControl.
void* libraryOf(const std::string& classIdOrProgId, std::string& clsid, HRESULT* hr, std::string* error) {
    auto fail = [&](HRESULT code, const std::string& text) -> void* {
        if (hr) *hr = code;
        if (error) *error = text;
        return nullptr;
    };
    clsid = classIdOrProgId;
    // A name starting with '{' is taken as a class id as given; anything else is looked up as a
    // ProgID.
    if (clsid.empty() || clsid[0] != '{') clsid = classIdOfProgId(classIdOrProgId);
    if (clsid.empty()) return fail(REGDB_E_CLASSNOTREG, "no class registered as " + classIdOrProgId);
    std::string path = libraryOfClass(clsid);
    if (path.empty()) return fail(REGDB_E_CLASSNOTREG, "class " + clsid + " is not registered");
    if (path[0] != '/') return fail(E_FAIL, "the library of " + clsid + " is not an absolute path: " + path);
    std::string why;
    void* h = loadByPath(path, &why);
    if (!h) return fail(E_FAIL, "cannot load " + path + ": " + why);
    if (hr) *hr = S_OK;
    return h;
}

HRESULT callExport(const std::string& path, const char* name, std::string* error) {
    if (path.empty() || path[0] != '/') {
        if (error) *error = "not an absolute path: " + path;
        return E_FAIL;
    }
    std::string why;
    void* h = loadByPath(path, &why);
    if (!h) {
        if (error) *error = "cannot load " + path + ": " + why;
        return E_FAIL;
    }
    using Entry = HRESULT (*)();
    // The export is called as a function taking nothing and returning HRESULT.
    auto entry = reinterpret_cast<Entry>(dlsym(h, name));
    if (!entry) {
        if (error) *error = path + " has no " + name;
        return E_FAIL;
    }
    const HRESULT hr = entry();
    // A result other than S_OK, such as S_FALSE, is returned unchanged along with the message.
    if (hr != S_OK && error) *error = std::string(name) + " of " + path + " failed";
    return hr;
}

}  // namespace

HRESULT registerLibrary(const std::string& libraryPath, std::string* error) {
    return callExport(libraryPath, "DllRegisterServer", error);
}

HRESULT unregisterLibrary(const std::string& libraryPath, std::string* error) {
    return callExport(libraryPath, "DllUnregisterServer", error);
}

const TypeInfo* TypeLibrary::find(const std::string& n) const {
    for (const TypeInfo& t : types)
        if (t.name == n) return &t;
    return nullptr;
}

std::string modulePathOf(const void* address) {
    Dl_info info{};
    // dladdr fails for an address outside any loaded object, and then "" is returned.
    if (!dladdr(address, &info) || !info.dli_fname) return std::string();
    std::string p = info.dli_fname;
    // A relative load name is resolved against the current directory; if realpath fails, the name
    // is returned as it is.
    if (!p.empty() && p[0] != '/') {
        char* real = realpath(p.c_str(), nullptr);
        if (real) {
            p = real;
            free(real);
        }
    }
    return p;
}

HRESULT registerServer(const std::string& libraryPath, const TypeLibrary& lib,
                       const std::vector<ClassRecord>& classes) {
    if (!registerTypeLib(libraryPath, lib)) return SELFREG_E_TYPELIB;
    // Stops at the first class that fails; classes written before it stay in the registry.
    for (const ClassRecord& c : classes)
        if (!registerClass(libraryPath, lib, c)) return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT unregisterServer(const TypeLibrary& lib, const std::vector<ClassRecord>& classes) {
    // A type library failure returns before any class is removed.
    if (!unregisterTypeLib(lib)) return SELFREG_E_TYPELIB;
    for (const ClassRecord& c : classes)
        if (!unregisterClass(c)) return SELFREG_E_CLASS;
    return S_OK;
}

ClassRecord propertyPageRecord(const std::string& clsid, const std::string& progId, const std::string& typeName) {
    ClassRecord r;
    r.clsid = clsid;
    r.progId = progId;
    r.typeName = typeName;
    r.control = false;
    r.withTypeLib = false;
    return r;
}

std::string classIdOfProgId(const std::string& progId) {
    kvplat::RegKey k;
    std::string v;
    // Reads the default value of <progId>\CLSID, the one registerClass writes.
    if (progId.empty() || !k.open(key(progId + "\\CLSID")) || !k.readString("", v)) return std::string();
    return v;
}

std::string libraryOfClass(const std::string& clsid) {
    kvplat::RegKey k;
    std::string v;
    if (clsid.empty() || !k.open(key("CLSID\\" + clsid + "\\InprocServer32")) || !k.readString("", v))
        return std::string();
    return v;
}

std::unique_ptr<Control> createControl(const std::string& classIdOrProgId, HRESULT* hr, std::string* error) {
    std::string clsid;
    void* lib = libraryOf(classIdOrProgId, clsid, hr, error);
    if (!lib) return nullptr;
    using Create = Control* (*)(const char*);
    auto create = reinterpret_cast<Create>(dlsym(lib, "KvCreateControl"));
    // A library without KvCreateControl, and one returning null for this class id, both give
    // CLASS_E_CLASSNOTAVAILABLE; on success hr already holds S_OK from libraryOf.
    Control* c = create ? create(clsid.c_str()) : nullptr;
    if (!c) {
        if (hr) *hr = CLASS_E_CLASSNOTAVAILABLE;
        if (error) *error = "the library of " + clsid + " does not make that class";
        return nullptr;
    }
    return std::unique_ptr<Control>(c);
}

const TypeLibrary* typeLibraryOfClass(const std::string& classIdOrProgId) {
    std::string clsid;
    void* lib = libraryOf(classIdOrProgId, clsid, nullptr, nullptr);
    if (!lib) return nullptr;
    using Get = const TypeLibrary* (*)();
    auto get = reinterpret_cast<Get>(dlsym(lib, "KvGetTypeLibrary"));
    // Resolution and load failures are dropped here, and a missing export also gives null.
    return get ? get() : nullptr;
}

}  // namespace kvctl
