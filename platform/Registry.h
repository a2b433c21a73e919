// The registry store: the system's settings, install records and
// registrations, kept as files below registryDir() (KV_REGISTRY_DIR).
//
// Key paths. A full path starts with a root key, then the key names
// separated by '\':
//
//   HKEY_LOCAL_MACHINE, HKLM   -> <store>/HKEY_LOCAL_MACHINE
//   HKEY_CURRENT_USER,  HKCU   -> <store>/HKEY_CURRENT_USER
//   HKEY_USERS,         HKU    -> <store>/HKEY_USERS
//   HKEY_CLASSES_ROOT,  HKCR   -> HKEY_LOCAL_MACHINE\Software\Classes
//   \Registry\Machine          -> HKEY_LOCAL_MACHINE (the form a driver's
//   \Registry\User             -> HKEY_USERS          service key comes in)
//
// so "HKLM\Software\KV Research\dspflash",
// "HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\portdrv\Parameters"
// and "HKCR\CLSID\{...}" all name keys of one store. Root names match without regard to case; a
// leading or trailing '\' is allowed. A program that keeps its profile under
// a company key (LM's "KVQ") finds it at appProfileKeyPath("KVQ", app):
// "HKEY_CURRENT_USER\Software\KVQ\<app>". The store is per user (it lives
// where KV_REGISTRY_DIR says), so HKEY_LOCAL_MACHINE is the machine part of
// the installation that user runs.
//
// Names. Key and value names match without regard to case (the letters A-Z
// and a-z; other bytes compare as they are) and keep the case they were
// created with. A key name is 1 to 255 bytes; a value name 0 to 255 bytes,
// the empty name being the key's unnamed default value, a value like any
// other. Refused with RegError::BadName and a message saying why: a name
// holding '\' or '/' (a separator inside one name), a NUL byte, the names "."
// and "..", a name over 255 bytes. Value data over kRegMaxValueSize (1 MiB)
// is refused with RegError::TooLarge.
//
// Order. subKeyNames() lists subkeys sorted by name without regard to case
// (ties in byte order), as Windows does; values() lists values in the order
// they were first written (rewriting a value keeps its place).
//
// Files. Each key is a folder (mode 0700); its values live in the file
// ".values" of that folder (mode 0600), absent while the key has none. A key
// folder's name is the key name with '%', control bytes and a leading '.'
// written as %XX, so no key folder starts with '.' and none can meet the
// store's own files. The values file is text, LF line ends (CR LF read too):
//
//   KVREG 1
//   sz "APP_TYPE" "IT"
//   dword "VersionNumber" 0x00000004
//   binary "Blob" 00ff10
//   sz "" "the default value"
//
// Names and strings are quoted; inside quotes \\ \" \n \r \t stand for
// themselves and \xHH for any other byte below 0x20 or 0x7F; other bytes
// (UTF-8 text) are written as they are. Binary data is lowercase hex, empty
// for no bytes. A values file larger than 16 MiB or not in this form is
// reported damaged (RegError::Damaged) and never overwritten, as is a
// ".values" that is not a regular file (a link is not followed).
//
// Writes. Every change takes the store's lock (flock on "<store>/.lock",
// released by the kernel when a holder dies), reads the key's values file,
// changes it and replaces it whole through saveFile, so a reader sees the old
// or the new file, never a mix. Reads take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvplat {

// The value types, numbered as Windows numbers them.
enum class RegType : uint32_t { String = 1, Binary = 3, Dword = 4 };

enum class RegError {
    None,
    NotFound,    // no such key or value
    BadName,     // a refused key or value name, or a path without a root
    TooLarge,    // value data over 1 MiB, or a key's values over 16 MiB
    WrongType,   // the value is there with another type
    HasSubKeys,  // deleteSubKey on a key that has subkeys
    Damaged,     // a values file not in the store's form
    Io,          // the file system refused
};

constexpr std::size_t kRegMaxNameLength = 255;
constexpr std::size_t kRegMaxValueSize = 1024u * 1024u;
constexpr std::size_t kRegMaxKeyFileSize = 16u * 1024u * 1024u;

struct RegValue {
    std::string name;
    RegType type = RegType::String;
    std::string data;    // String: the text; Binary: the bytes
    uint32_t dword = 0;  // Dword

    static RegValue string(std::string name, std::string text);
    static RegValue dwordValue(std::string name, uint32_t v);
    static RegValue binary(std::string name, std::string bytes);
};

// The root keys, for opening by root and subpath (as TRegistry's RootKey
// with OpenKey, or RegOpenKeyEx on a predefined key).
enum class RegRoot { LocalMachine, CurrentUser, Users, ClassesRoot };

// An open key. It names the key by its folder; a key deleted meanwhile makes
// later calls fail with NotFound. Copies name the same key. Every call sets
// error() and lastError(); a call that succeeds clears them.
class RegKey {
public:
    RegKey() = default;

    // Opens an existing key; never creates one. False (NotFound) when the
    // key or one of its parents is missing.
    bool open(const std::string& fullPath);
    bool open(RegRoot root, const std::string& subPath);
    bool open(const RegKey& parent, const std::string& subPath);
    // Opens the key, creating it and any missing parents first.
    bool create(const std::string& fullPath);
    bool create(RegRoot root, const std::string& subPath);
    bool create(const RegKey& parent, const std::string& subPath);
    void close();

    bool isOpen() const { return open_; }
    // The full path with the root's long name and each name in its stored
    // case, e.g. "HKEY_LOCAL_MACHINE\Software\KV Research".
    std::string path() const;
    // The key's folder in the store.
    const std::string& folder() const { return folder_; }

    const std::string& error() const { return error_; }
    RegError lastError() const { return code_; }

    // Listings (see "Order" above).
    bool subKeyNames(std::vector<std::string>& out) const;
    bool values(std::vector<RegValue>& out) const;
    bool valueNames(std::vector<std::string>& out) const;
    bool hasSubKey(const std::string& subPath) const;
    bool hasValue(const std::string& name) const;

    // Reads a value; NotFound when missing. The typed forms also fail with
    // WrongType when the value has another type, leaving `out` untouched.
    bool readValue(const std::string& name, RegValue& out) const;
    bool readString(const std::string& name, std::string& out) const;
    bool readDword(const std::string& name, uint32_t& out) const;
    bool readBinary(const std::string& name, std::string& out) const;
    // A boolean is a DWORD: any value but 0 reads as true; written as 0 or 1.
    bool readBool(const std::string& name, bool& out) const;

    // Writes (creates or replaces) a value.
    bool writeValue(const RegValue& value);
    bool writeString(const std::string& name, const std::string& text);
    bool writeDword(const std::string& name, uint32_t v);
    bool writeBinary(const std::string& name, const std::string& bytes);
    bool writeBool(const std::string& name, bool v);

    // Removes a value; NotFound when it is not there.
    bool deleteValue(const std::string& name);
    // Removes the subkey `subPath` when it has no subkeys of its own
    // (HasSubKeys otherwise), with its values.
    bool deleteSubKey(const std::string& subPath);
    // Removes the subkey `subPath` with everything below it. An empty
    // `subPath` empties this key: every subkey and every value goes, the key
    // stays.
    bool deleteTree(const std::string& subPath);

private:
    bool openAt(int root, std::vector<std::string> names, bool createMissing);
    // Opens (or creates) subPath below an open parent, which may be this key.
    bool openBelow(const RegKey& parent, const std::string& subPath, bool create);
    bool fail(RegError code, const std::string& message) const;
    bool succeed() const;
    bool takeError(const RegKey& other) const;

    bool open_ = false;
    int root_ = 0;                    // index of the stored root
    std::vector<std::string> names_;  // stored names below the root
    std::string folder_;
    mutable std::string error_;
    mutable RegError code_ = RegError::None;
};

// One-call forms on full paths.
bool regKeyExists(const std::string& fullPath);
// Removes the key with everything below it; false (with the reason) when it
// is missing or cannot be removed. A root key cannot be removed.
bool regDeleteTree(const std::string& fullPath, std::string* error = nullptr);

// The key of a program's profile under a company key, as MFC keeps it:
// "HKEY_CURRENT_USER\Software\<company>\<app>".
std::string appProfileKeyPath(const std::string& company, const std::string& app);

// The name rules, for callers that check a name before they use it: "" when
// the name is allowed, else the reason.
std::string regKeyNameProblem(const std::string& name);
std::string regValueNameProblem(const std::string& name);

}  // namespace kvplat
