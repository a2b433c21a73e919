// Control libraries: the type library as tables, self-registration into the
// registry store, and creation of a control by class id or ProgID.
//
// A control library exports, with C linkage:
//   HRESULT DllRegisterServer(void), DllUnregisterServer(void), DllCanUnloadNow(void);
//   kvctl::Control* KvCreateControl(const char* clsid)   (null: not its class);
//   const kvctl::TypeLibrary* KvGetTypeLibrary(void).
//
// Registration writes, below HKEY_CLASSES_ROOT:
//   CLSID\{clsid}                  default: the type name
//     InprocServer32               default: the library's absolute path;
//                                  ThreadingModel: "Apartment"
//     ProgID                       default: the ProgID
//     Control, Insertable          (keys, for a control / an insertable class)
//     MiscStatus                   default "0"; MiscStatus\1 default: the status in decimal
//     TypeLib                      default: the type library id
//     Version                      default: "major.minor"
//   <ProgID>                       default: the type name; CLSID default: the class id
//   TypeLib\{libid}\<maj.min>      default: the help string; FLAGS "0";
//     0\win32                      default: the library's path; HELPDIR
//   Interface\{iid}                default: the interface name;
//     TypeLib                      default: the library id; Version
#pragma once

#include "controls/framework/Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace kvctl {

class Control;
class DispatchTable;
class EventTable;

struct TypeInfo {
    enum Kind { DispInterface, CoClass };
    Kind kind = DispInterface;
    std::string name;
    std::string guid;
    std::string helpString;
    bool hidden = false;
    const DispatchTable* dispatch = nullptr;  // a dispinterface of members
    const EventTable* events = nullptr;       // a dispinterface of events
    // A coclass: its default interface and default source, by name.
    std::string defaultInterface;
    std::string defaultSource;
};

struct TypeLibrary {
    std::string libId;
    std::string name;
    int major = 1;
    int minor = 0;
    uint32_t lcid = 0x0409;
    std::string helpString;
    std::string helpFile;
    std::vector<TypeInfo> types;

    const TypeInfo* find(const std::string& name) const;
};

struct ClassRecord {
    std::string clsid;
    std::string progId;
    std::string typeName;
    std::string threadingModel = "Apartment";
    uint32_t miscStatus = 0;
    bool control = true;
    bool insertable = false;
    bool withTypeLib = true;  // a property page has no type library entry
};

// The absolute path of the library holding `address`.
std::string modulePathOf(const void* address);

// Self-registration of a library's type library and classes.
// SELFREG_E_TYPELIB when the type library cannot be written (no class is
// then written), SELFREG_E_CLASS when a class cannot; S_OK.
HRESULT registerServer(const std::string& libraryPath, const TypeLibrary& lib,
                       const std::vector<ClassRecord>& classes);
HRESULT unregisterServer(const TypeLibrary& lib, const std::vector<ClassRecord>& classes);

// A control library's self-registration, as a registration tool starts it:
// the library, named by its absolute path, is loaded and its
// DllRegisterServer (DllUnregisterServer) called. E_FAIL with a reason in
// `error` when it cannot be loaded or lacks the export; else what the
// library answers.
HRESULT registerLibrary(const std::string& libraryPath, std::string* error = nullptr);
HRESULT unregisterLibrary(const std::string& libraryPath, std::string* error = nullptr);

// The class id registered for a ProgID ("" when none).
std::string classIdOfProgId(const std::string& progId);
// The registered library path of a class ("" when none).
std::string libraryOfClass(const std::string& clsid);

// Creates a control from its registration: by class id ("{...}") or
// ProgID. The library is loaded by its registered absolute path (a relative
// one is refused). Null with the code in `hr` (REGDB_E_CLASSNOTREG,
// CLASS_E_CLASSNOTAVAILABLE, E_FAIL) and a reason in `error`.
std::unique_ptr<Control> createControl(const std::string& classIdOrProgId, HRESULT* hr = nullptr,
                                       std::string* error = nullptr);

// The type library of a registered library, asked from the library itself.
const TypeLibrary* typeLibraryOfClass(const std::string& classIdOrProgId);

// Counts the live objects of one control library (for DllCanUnloadNow).
class ObjectCount {
public:
    void add() { ++n_; }
    void remove() { --n_; }
    int count() const { return n_; }
    HRESULT canUnloadNow() const { return n_ == 0 ? S_OK : S_FALSE; }

private:
    int n_ = 0;
};

// A control as its library makes it for a host: counted in the library's
// objects while it lives, and set to its defaults when made.
template <class C, ObjectCount& Objects>
class Counted : public C {
public:
    Counted() {
        Objects.add();
        this->resetState();
    }
    ~Counted() override { Objects.remove(); }
};

// The record of a property page's class: no control, no type library.
ClassRecord propertyPageRecord(const std::string& clsid, const std::string& progId, const std::string& typeName);

}  // namespace kvctl

// The exports of a control library other than KvCreateControl: its
// self-registration from its type library and class records (`typeLibrary`
// and `classes` name functions giving them) and DllCanUnloadNow from its
// ObjectCount `objects`. Used once, at namespace scope, in the library.
#define KV_CONTROL_LIBRARY_EXPORTS(typeLibrary, classes, objects)                                              \
    extern "C" {                                                                                             \
    __attribute__((visibility("default"))) kvctl::HRESULT DllRegisterServer() {                               \
        return kvctl::registerServer(kvctl::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)), \
                                     typeLibrary(), classes());                                              \
    }                                                                                                        \
    __attribute__((visibility("default"))) kvctl::HRESULT DllUnregisterServer() {                             \
        return kvctl::unregisterServer(typeLibrary(), classes());                                            \
    }                                                                                                        \
    __attribute__((visibility("default"))) kvctl::HRESULT DllCanUnloadNow() { return (objects).canUnloadNow(); } \
    __attribute__((visibility("default"))) const kvctl::TypeLibrary* KvGetTypeLibrary() { return &typeLibrary(); } \
    }
