/*
 * Tests the registry store that keeps Windows-style keys as folders below registryDir(). Each
 * key's values sit in a .values text file inside its folder, with a version header and one typed
 * line per value. RegKey opens, creates, reads, writes, enumerates and deletes keys and values
 * through that folder, and names match without regard to case. The fixture uses a temporary
 * folder, and TearDown clears the save fault hook. The last two tests fork children that write one
 * key at the same time, or are killed at a chosen save step, to check that the file ends up
 * holding the old data or the new data, never a mix.
 */
#include "platform/Registry.h"

#include "platform/AtomicSave.h"
#include "platform/Settings.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <map>

using namespace kvplat;
namespace fs = std::filesystem;

namespace {

// Fixture whose helpers list a key's subkeys or value names and record a non-fatal failure with
// the key's error text when listing fails; the list is returned either way.
class Registry : public kvtest::TempDirTest {
protected:
    void TearDown() override {
        // Resets the save fault hook so a fault injected in one test cannot reach the saves of the
        // next.
        setSaveFaultHook(nullptr);
        kvtest::TempDirTest::TearDown();
    }
    // Root of the store; a key's folder below it spells the root key out in full, e.g.
    // HKEY_LOCAL_MACHINE/Software/...
    std::string store() const { return registryDir(); }
    std::vector<std::string> subKeys(const RegKey& k) {
        std::vector<std::string> v;
        EXPECT_TRUE(k.subKeyNames(v)) << k.error();
        return v;
    }
    std::vector<std::string> valueNames(const RegKey& k) {
        std::vector<std::string> v;
        EXPECT_TRUE(k.valueNames(v)) << k.error();
        return v;
    }
};

using Names = std::vector<std::string>;

}  // namespace

// The values file, written by hand: every type, the escapes, the unnamed
// value, a CR LF line end, a blank line.
TEST_F(Registry, ReadsAHandWrittenValuesFile) {
    // The folder mirrors the key path with the root key spelled out, and the values file is named
    // .values inside it.
    std::string folder = store() + "/HKEY_LOCAL_MACHINE/Software/KV Research/wiretalk";
    fs::create_directories(folder);
    // Header line first, then one line per value: a type word, the quoted name and the data.
    // Strings use backslash escapes including \xNN, DWORDs are 0x hex, and binary is bare hex
    // pairs, so nothing after the space means empty data. One line ends in CR LF and one line is
    // blank.
    kvtest::writeFile(folder + "/.values",
                      "KVREG 1\n"
                      "sz \"APP_TYPE\" \"IT\"\n"
                      "sz \"APP_PATH\" \"C:\\\\Program Files\\\\KV\\\\\"\r\n"
                      "dword \"VersionNumber\" 0x00000004\n"
                      "dword \"Big\" 0xfffffffe\n"
                      "\n"
                      "binary \"Blob\" 00ff10\n"
                      "binary \"Empty\" \n"
                      "sz \"\" \"quote \\\" tab \\t nl \\n cr \\r bell \\x07 \\xc3\\xa9 \xc3\xa9\"\n");
    RegKey k;
    ASSERT_TRUE(k.open("HKLM\\Software\\KV Research\\wiretalk")) << k.error();
    // Names come back in file order and the blank line adds nothing, so seven names return with
    // the unnamed value last.
    EXPECT_EQ(valueNames(k), (Names{"APP_TYPE", "APP_PATH", "VersionNumber", "Big", "Blob", "Empty", ""}));
    std::string s;
    uint32_t d = 0;
    EXPECT_TRUE(k.readString("APP_PATH", s));
    // The file's doubled backslashes read back as single ones, so the trailing backslash of the
    // folder path survives.
    EXPECT_EQ(s, "C:\\Program Files\\KV\\");
    EXPECT_TRUE(k.readDword("VersionNumber", d));
    EXPECT_EQ(d, 4u);
    EXPECT_TRUE(k.readDword("Big", d));
    // 0xfffffffe checks that the top of the unsigned 32-bit range reads back unchanged.
    EXPECT_EQ(d, 0xFFFFFFFEu);
    EXPECT_TRUE(k.readBinary("Blob", s));
    EXPECT_EQ(s, std::string("\x00\xff\x10", 3));
    EXPECT_TRUE(k.readBinary("Empty", s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(k.readString("", s));
    // The escaped \xc3\xa9 and the same two raw bytes read back identically: an escape yields its
    // byte, and raw high bytes pass through untouched.
    EXPECT_EQ(s, "quote \" tab \t nl \n cr \r bell \x07 \xc3\xa9 \xc3\xa9");
}

TEST_F(Registry, WritesThePinnedText) {
    RegKey k;
    ASSERT_TRUE(k.create("HKLM\\Software\\KV Research\\dspflash")) << k.error();
    ASSERT_TRUE(k.writeString("APP_TYPE", "DSP"));
    ASSERT_TRUE(k.writeDword("VersionNumber", 4));
    ASSERT_TRUE(k.writeBinary("Blob", std::string("\x00\xab", 2)));
    // The unnamed value holds backslash, quote, CR, LF and the control bytes 0x01 and 0x7f, and
    // each of them must be escaped in the file.
    ASSERT_TRUE(k.writeString("", "a\\b\"c\r\n\x01\x7f"));
    ASSERT_TRUE(k.writeDword("versionnumber", 0x12345678));  // rewrite keeps place and case
    // The whole file is compared byte by byte: LF line ends, eight hex digits for a DWORD,
    // lowercase hex for binary, letter escapes for CR and LF, and \xNN with lowercase digits for
    // other control bytes.
    EXPECT_EQ(kvtest::readFile(store() + "/HKEY_LOCAL_MACHINE/Software/KV Research/dspflash/.values"),
              "KVREG 1\n"
              "sz \"APP_TYPE\" \"DSP\"\n"
              "dword \"VersionNumber\" 0x12345678\n"
              "binary \"Blob\" 00ab\n"
              "sz \"\" \"a\\\\b\\\"c\\r\\n\\x01\\x7f\"\n");
}

// Where the key paths the programs use land in the store.
TEST_F(Registry, KeyPathsMapToFolders) {
    // Each case pairs a path with its folder and canonical form. HKLM, a lowercase full root name
    // and the \Registry\Machine prefix all land in HKEY_LOCAL_MACHINE, HKCR lands in
    // HKEY_LOCAL_MACHINE\Software\Classes, and a trailing backslash is dropped. Folder names
    // encode a leading dot as %2E and a literal percent as %25, while canonical paths keep both
    // raw.
    struct Case {
        std::string path;
        std::string folder;  // below the store
        std::string canonical;
    } cases[] = {
        {"HKLM\\Software\\KV Research", "HKEY_LOCAL_MACHINE/Software/KV Research",
         "HKEY_LOCAL_MACHINE\\Software\\KV Research"},
        {"hkey_local_machine\\Software\\KV Research\\", "HKEY_LOCAL_MACHINE/Software/KV Research",
         "HKEY_LOCAL_MACHINE\\Software\\KV Research"},
        {"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\portdrv\\Parameters",
         "HKEY_LOCAL_MACHINE/System/CurrentControlSet/Services/portdrv/Parameters",
         "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\portdrv\\Parameters"},
        {"HKCR\\CLSID\\{B313B435-BCFB-47DB-9ACB-0661BBF9DF70}\\InprocServer32",
         "HKEY_LOCAL_MACHINE/Software/Classes/CLSID/{B313B435-BCFB-47DB-9ACB-0661BBF9DF70}/InprocServer32",
         "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{B313B435-BCFB-47DB-9ACB-0661BBF9DF70}\\InprocServer32"},
        {appProfileKeyPath("KVQ", "LM"), "HKEY_CURRENT_USER/Software/KVQ/LM",
         "HKEY_CURRENT_USER\\Software\\KVQ\\LM"},
        {"HKU\\.DEFAULT", "HKEY_USERS/%2EDEFAULT", "HKEY_USERS\\.DEFAULT"},
        {"HKCU\\100% sure\\.pt1", "HKEY_CURRENT_USER/100%25 sure/%2Ept1",
         "HKEY_CURRENT_USER\\100% sure\\.pt1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RegKey k;
        // create makes every missing folder along the path, which is_directory then confirms.
        ASSERT_TRUE(k.create(c.path)) << k.error();
        EXPECT_EQ(k.folder(), store() + "/" + c.folder);
        EXPECT_TRUE(fs::is_directory(store() + "/" + c.folder));
        EXPECT_EQ(k.path(), c.canonical);
        RegKey again;
        // Opening by the canonical spelling must find the same key, so canonical paths round-trip.
        EXPECT_TRUE(again.open(c.canonical)) << again.error();
    }
    RegKey k;
    // The overload taking a root and a subpath ignores leading and trailing backslashes on the
    // subpath.
    ASSERT_TRUE(k.open(RegRoot::LocalMachine, "\\Software\\KV Research\\"));
    EXPECT_EQ(k.path(), "HKEY_LOCAL_MACHINE\\Software\\KV Research");
    ASSERT_TRUE(k.open(RegRoot::ClassesRoot, "CLSID"));
    // ClassesRoot is redirected exactly as the HKCR prefix is.
    EXPECT_EQ(k.path(), "HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID");
}

TEST_F(Registry, OpenNeverCreatesAndNamesMatchWithoutCase) {
    RegKey k;
    // A key that does not exist fails to open with NotFound and leaves the handle closed.
    EXPECT_FALSE(k.open("HKLM\\Software\\KV Research\\DE-ZOREREDEDO_DOVOZIZE"));
    EXPECT_EQ(k.lastError(), RegError::NotFound);
    EXPECT_FALSE(k.isOpen());
    // Neither open nor regKeyExists makes folders: after the failed open, not even the Software
    // level is on disk.
    EXPECT_FALSE(regKeyExists("HKLM\\Software"));
    EXPECT_FALSE(fs::exists(store() + "/HKEY_LOCAL_MACHINE/Software"));

    ASSERT_TRUE(k.create("HKLM\\Software\\KV Research\\DE-ZOREREDEDO_DOVOZIZE"));
    ASSERT_TRUE(k.writeString("APP_NAME", "WIRETALK.EXE"));

    RegKey other;
    // Every component matches without regard to case, and path() reports each one in the case it
    // was first created with.
    ASSERT_TRUE(other.open("hklm\\SOFTWARE\\kv research\\de-zorereDEDO_dovozize")) << other.error();
    EXPECT_EQ(other.path(), "HKEY_LOCAL_MACHINE\\Software\\KV Research\\DE-ZOREREDEDO_DOVOZIZE");
    std::string s;
    EXPECT_TRUE(other.readString("app_name", s));
    EXPECT_EQ(s, "WIRETALK.EXE");
    EXPECT_TRUE(other.hasValue("App_Name"));
    EXPECT_FALSE(other.hasValue("APP_PATH"));
    // hasValue returning false also sets lastError to NotFound.
    EXPECT_EQ(other.lastError(), RegError::NotFound);

    // Creating with another case opens the same key; nothing new is made.
    RegKey same;
    // Existing components given in another case are reused, and only the Sub folder is made, so
    // the parent still has a single subkey.
    ASSERT_TRUE(same.create("HKLM\\SOFTWARE\\KV RESEARCH\\de-zoreREDEDO_DOVOZIZE\\Sub"));
    EXPECT_EQ(same.path(), "HKEY_LOCAL_MACHINE\\Software\\KV Research\\DE-ZOREREDEDO_DOVOZIZE\\Sub");
    RegKey research;
    ASSERT_TRUE(research.open("HKLM\\Software\\KV Research"));
    EXPECT_EQ(subKeys(research), (Names{"DE-ZOREREDEDO_DOVOZIZE"}));
    // A key opens its own subkey in place; a failed open leaves it closed.
    RegKey walk = research;
    // walk is passed as its own parent; the open succeeds and moves walk onto the subkey.
    ASSERT_TRUE(walk.open(walk, "de-zorerededo_dovozize\\SUB")) << walk.error();
    EXPECT_EQ(walk.path(), same.path());
    // Failing to open a child of itself leaves walk closed. A further open from the closed walk
    // also fails, and it still reports NotFound.
    EXPECT_FALSE(walk.open(walk, "missing"));
    EXPECT_FALSE(walk.isOpen());
    EXPECT_FALSE(walk.open(walk, "x"));
    EXPECT_EQ(walk.lastError(), RegError::NotFound);

    // A rewrite under another case keeps the stored name.
    ASSERT_TRUE(other.writeString("App_Name", "wiretalk.exe"));
    // k is a separate handle on the same key; it sees the rewrite through the file, and the name
    // keeps its original capitals.
    EXPECT_EQ(valueNames(k), (Names{"APP_NAME"}));

    // Booleans are DWORDs.
    bool flag = false;
    // writeBool stores a DWORD, so a DWORD of 0 written to the same name reads back as false.
    ASSERT_TRUE(k.writeBool("SaveAndRestoreDM", true));
    EXPECT_TRUE(k.readBool("saveandrestoredm", flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(k.writeDword("SaveAndRestoreDM", 0));
    EXPECT_TRUE(k.readBool("SaveAndRestoreDM", flag));
    EXPECT_FALSE(flag);
    ASSERT_TRUE(k.deleteValue("SaveAndRestoreDM"));

    // The typed readers check the type and leave the output alone.
    uint32_t d = 77;
    // Reading a string value as a DWORD fails with WrongType, and d keeps 77, which shows nothing
    // was written to it.
    EXPECT_FALSE(k.readDword("APP_NAME", d));
    EXPECT_EQ(k.lastError(), RegError::WrongType);
    EXPECT_EQ(d, 77u);
    EXPECT_FALSE(k.readDword("BreakOnEntry", d));
    EXPECT_EQ(k.lastError(), RegError::NotFound);
    EXPECT_EQ(d, 77u);
}

TEST_F(Registry, EnumerationOrder) {
    RegKey k;
    ASSERT_TRUE(k.create("HKLM\\Software\\KV Research"));
    for (const char* n : {"zeta", "beta", "Alpha", "Beta2", "_x", "dspflash", "Vireo4ServiceApp"}) {
        RegKey sub;
        // The parent-key overload creates each subkey directly below k.
        ASSERT_TRUE(sub.create(k, n)) << sub.error();
    }
    // Subkeys by name without regard to case ('_' sorts before the letters).
    EXPECT_EQ(subKeys(k), (Names{"_x", "Alpha", "beta", "Beta2", "dspflash", "Vireo4ServiceApp", "zeta"}));
    // Values in the order they were first written.
    ASSERT_TRUE(k.writeString("z", "1"));
    ASSERT_TRUE(k.writeDword("A", 2));
    ASSERT_TRUE(k.writeString("m", "3"));
    ASSERT_TRUE(k.writeString("a", "4"));
    // Writing "a" after "A" rewrites the same value, because names ignore case, so A's slot and
    // stored name stay.
    EXPECT_EQ(valueNames(k), (Names{"z", "A", "m"}));
    std::vector<RegValue> vs;
    ASSERT_TRUE(k.values(vs));
    ASSERT_EQ(vs.size(), 3u);
    // The rewrite replaced both the type and the data: the DWORD 2 became the string "4".
    EXPECT_EQ(vs[1].type, RegType::String);
    EXPECT_EQ(vs[1].data, "4");
}

TEST_F(Registry, TheUnnamedValueIsAValueLikeAnyOther) {
    RegKey k;
    ASSERT_TRUE(k.create("HKCR\\WELLMAP.WellmapCtrl.1"));
    std::string s;
    // The unnamed value is absent until written; reading it gives NotFound, not an empty string.
    EXPECT_FALSE(k.readString("", s));
    EXPECT_EQ(k.lastError(), RegError::NotFound);
    ASSERT_TRUE(k.writeString("", "Wellmap Control"));
    ASSERT_TRUE(k.writeString("Other", "x"));
    EXPECT_TRUE(k.readString("", s));
    EXPECT_EQ(s, "Wellmap Control");
    // The empty name is listed as "" in first-written order, like any other name.
    EXPECT_EQ(valueNames(k), (Names{"", "Other"}));
    ASSERT_TRUE(k.writeDword("", 5));  // the type may change like any value's
    uint32_t d = 0;
    EXPECT_TRUE(k.readDword("", d));
    EXPECT_EQ(d, 5u);
    ASSERT_TRUE(k.deleteValue(""));
    EXPECT_EQ(valueNames(k), (Names{"Other"}));
    ASSERT_TRUE(k.deleteValue("OTHER"));
    EXPECT_EQ(valueNames(k), Names{});
    // Deleting the last value removes the .values file itself, which leaves the key as a bare
    // folder.
    EXPECT_FALSE(fs::exists(k.folder() + "/.values"));
    // Deleting a value that is gone again reports NotFound.
    EXPECT_FALSE(k.deleteValue("Other"));
    EXPECT_EQ(k.lastError(), RegError::NotFound);
}

TEST_F(Registry, DeleteSubKeyAndTree) {
    RegKey dsp, ui, comm, deep, sibling;
    ASSERT_TRUE(dsp.create("HKLM\\Software\\KV Research\\dspflash"));
    ASSERT_TRUE(dsp.writeDword("VersionNumber", 3));
    ASSERT_TRUE(ui.create(dsp, "UISettings"));
    ASSERT_TRUE(ui.writeDword("IgnoreVireo4Errors", 1));
    ASSERT_TRUE(comm.create(dsp, "Communications"));
    ASSERT_TRUE(comm.writeString("Vireo4ConnectionString", "KV,HARWICK_BM_USB,0"));
    // A subpath with several levels creates a, b and c in one call below comm.
    ASSERT_TRUE(deep.create(comm, "a\\b\\c"));
    ASSERT_TRUE(sibling.create("HKLM\\Software\\KV Research\\wiretalk"));

    // Only a key without subkeys goes by deleteSubKey.
    EXPECT_FALSE(dsp.deleteSubKey("communications"));
    // The refusal reports HasSubKeys and leaves the whole deep branch in place.
    EXPECT_EQ(dsp.lastError(), RegError::HasSubKeys);
    EXPECT_TRUE(regKeyExists("HKLM\\Software\\KV Research\\dspflash\\Communications\\a\\b\\c"));
    // The subkey name matches without regard to case, and the key's values go with it.
    ASSERT_TRUE(dsp.deleteSubKey("uisettings")) << dsp.error();
    EXPECT_FALSE(regKeyExists("HKLM\\Software\\KV Research\\dspflash\\UISettings"));

    // A stale handle on a deleted key reports it.
    EXPECT_FALSE(ui.writeDword("IgnoreVireo4Errors", 0));
    EXPECT_EQ(ui.lastError(), RegError::NotFound);
    // The stale handle still holds its folder path, which no longer exists on disk.
    EXPECT_FALSE(fs::exists(ui.folder()));

    // The tree: every subkey goes, the key's own values stay (the updater's
    // version check deletes subkeys only).
    ASSERT_TRUE(ui.create(dsp, "UISettings"));
    std::vector<std::string> subs;
    ASSERT_TRUE(dsp.subKeyNames(subs));
    // deleteTree takes a subpath relative to dsp and removes that key with everything below it.
    for (const std::string& s : subs) ASSERT_TRUE(dsp.deleteTree(s)) << dsp.error();
    EXPECT_EQ(subKeys(dsp), Names{});
    uint32_t v = 0;
    EXPECT_TRUE(dsp.readDword("VersionNumber", v));
    EXPECT_EQ(v, 3u);

    // An empty subpath empties the key; regDeleteTree removes it.
    ASSERT_TRUE(comm.create(dsp, "Communications\\x"));
    ASSERT_TRUE(dsp.deleteTree(""));
    EXPECT_EQ(subKeys(dsp), Names{});
    EXPECT_EQ(valueNames(dsp), Names{});
    EXPECT_TRUE(regKeyExists("HKLM\\Software\\KV Research\\dspflash"));
    std::string err;
    // regDeleteTree matches the path without regard to case and writes its failure text to the
    // optional string.
    ASSERT_TRUE(regDeleteTree("HKLM\\SOFTWARE\\KV Research\\DSPFLASH", &err)) << err;
    EXPECT_FALSE(regKeyExists("HKLM\\Software\\KV Research\\dspflash"));
    EXPECT_TRUE(regKeyExists("HKLM\\Software\\KV Research\\wiretalk"));
    // A second delete of the same tree fails because the key is gone.
    EXPECT_FALSE(regDeleteTree("HKLM\\Software\\KV Research\\dspflash", &err));
    // A bare root key cannot be deleted, and the message says it is a root key.
    EXPECT_FALSE(regDeleteTree("HKLM", &err));
    EXPECT_NE(err.find("root key"), std::string::npos) << err;

    // Nothing of the deletions stays in the store.
    for (const auto& e : fs::directory_iterator(store()))
        EXPECT_EQ(e.path().filename().string().rfind(".trash", 0), std::string::npos) << e.path();
}

TEST_F(Registry, RefusesUnsafeNamesAndValues) {
    // 256 characters, one past the 255 limit the messages name.
    const std::string longName(256, 'k');
    struct Case {
        std::string subPath;    // key path below HKLM\Software
        std::string valueName;  // used when subPath is fine
        const char* reason;
    } cases[] = {
        {"a/b", "", "'/'"},
        {"..\\..\\etc", "", "\"..\""},
        {"a\\.", "", "\".\""},
        {"a\\\\b", "", "empty"},
        {std::string("a\0b", 3), "", "NUL"},
        {longName, "", "255"},
        {"ok", "a\\b", "'\\'"},
        {"ok", "a/b", "'/'"},
        {"ok", "..", "\"..\""},
        {"ok", std::string("v\0", 2), "NUL"},
        {"ok", longName, "255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subPath + " / " + c.valueName);
        RegKey k;
        // An empty value name marks a key path case. Otherwise the key "ok" is made and the bad
        // value name is tried on it.
        if (c.valueName.empty()) {
            EXPECT_FALSE(k.create("HKLM\\Software\\" + c.subPath));
            EXPECT_EQ(k.lastError(), RegError::BadName);
            EXPECT_NE(k.error().find(c.reason), std::string::npos) << k.error();
            // open refuses a bad path with BadName rather than looking for the folder and
            // reporting NotFound.
            EXPECT_FALSE(k.open(RegRoot::LocalMachine, "Software\\" + c.subPath));
            EXPECT_EQ(k.lastError(), RegError::BadName);
        } else {
            ASSERT_TRUE(k.create("HKLM\\Software\\" + c.subPath));
            EXPECT_FALSE(k.writeString(c.valueName, "x"));
            EXPECT_EQ(k.lastError(), RegError::BadName);
            EXPECT_NE(k.error().find(c.reason), std::string::npos) << k.error();
            std::string s;
            // Reads check the name as writes do, so a bad name is BadName even though no such
            // value could exist.
            EXPECT_FALSE(k.readString(c.valueName, s));
            EXPECT_EQ(k.lastError(), RegError::BadName);
        }
    }
    // Nothing escaped the store; only "ok" was made.
    RegKey sw;
    ASSERT_TRUE(sw.open("HKLM\\Software"));
    EXPECT_EQ(subKeys(sw), (Names{"ok"}));
    EXPECT_EQ(valueNames(sw), Names{});

    // The limits themselves are allowed.
    RegKey k;
    const std::string name255(255, 'n');
    ASSERT_TRUE(k.create("HKLM\\Software\\" + name255)) << k.error();
    // A leading dot is stored as %2E, so a name of 1 + 254 = 255 characters becomes 3 + 254 = 257
    // in the folder name, which is over the limit.
    EXPECT_FALSE(k.create("HKLM\\Software\\." + std::string(254, 'n')));  // too long once stored
    EXPECT_EQ(k.lastError(), RegError::BadName);
    ASSERT_TRUE(k.create("HKLM\\Software\\ok"));
    // A 255-character value name and a value of exactly kRegMaxValueSize bytes are both accepted.
    EXPECT_TRUE(k.writeBinary(name255, std::string(kRegMaxValueSize, '\x5a'))) << k.error();
    // One byte over the limit fails with TooLarge, and no value is created.
    EXPECT_FALSE(k.writeString("big", std::string(kRegMaxValueSize + 1, 'x')));
    EXPECT_EQ(k.lastError(), RegError::TooLarge);
    EXPECT_FALSE(k.hasValue("big"));
    std::string back;
    EXPECT_TRUE(k.readBinary(name255, back));
    EXPECT_EQ(back.size(), kRegMaxValueSize);

    EXPECT_FALSE(k.open("Software\\KV Research"));  // no root key
    EXPECT_EQ(k.lastError(), RegError::BadName);
}

TEST_F(Registry, ADamagedValuesFileIsReportedAndKept) {
    RegKey k;
    ASSERT_TRUE(k.create("HKLM\\Software\\KV Research\\bad"));
    // The string on the second line has no closing quote.
    const std::string damaged = "KVREG 1\nsz \"A\" \"unterminated\n";
    kvtest::writeFile(k.folder() + "/.values", damaged);
    std::string s;
    EXPECT_FALSE(k.readString("A", s));
    EXPECT_EQ(k.lastError(), RegError::Damaged);
    // The error text gives the number of the line that failed to parse.
    EXPECT_NE(k.error().find("line 2"), std::string::npos) << k.error();
    // A write to a key whose file cannot be parsed is refused too, and the file is left exactly as
    // it was.
    EXPECT_FALSE(k.writeString("B", "x"));
    EXPECT_EQ(k.lastError(), RegError::Damaged);
    EXPECT_EQ(kvtest::readFile(k.folder() + "/.values"), damaged);

    // A values file that is a link is not followed.
    RegKey linked;
    ASSERT_TRUE(linked.create("HKLM\\Software\\KV Research\\linked"));
    kvtest::writeFile(file("elsewhere"), "KVREG 1\nsz \"A\" \"outside\"\n");
    // The .values entry is a symbolic link to a file outside the store.
    fs::create_symlink(file("elsewhere"), linked.folder() + "/.values");
    EXPECT_FALSE(linked.readString("A", s));
    // The link is reported as Damaged rather than read through, and the write through it leaves
    // the target file unchanged.
    EXPECT_EQ(linked.lastError(), RegError::Damaged);
    EXPECT_FALSE(linked.writeString("A", "x"));
    EXPECT_EQ(kvtest::readFile(file("elsewhere")), "KVREG 1\nsz \"A\" \"outside\"\n");
}

TEST_F(Registry, FoldersAndFilesAreOwnerOnly) {
    // With umask 0, the modes checked below come only from what the store itself asks for.
    mode_t old = ::umask(0);
    RegKey k;
    bool made = k.create("HKLM\\Software\\KV Research\\wiretalk\\Deep");
    // The second write replaces an existing file, so the mode of the replacement is checked as
    // well.
    made = made && k.writeString("APP_TYPE", "IT") && k.writeString("APP_TYPE", "IT2");
    ::umask(old);
    ASSERT_TRUE(made) << k.error();
    int files = 0, folders = 0;
    for (const auto& e : fs::recursive_directory_iterator(store())) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        if (S_ISDIR(st.st_mode)) {
            ++folders;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << e.path();
        } else {
            ++files;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
        }
    }
    // Five folders, one for each path component below the store.
    EXPECT_EQ(folders, 5);
    EXPECT_EQ(files, 2);  // the lock and one values file
}

// Two processes write one key 1,000 times each at the same time. Each keeps
// a counter of its own there and finds it, before every write, where its
// last write left it (a write of the other side made from a stale copy of
// the key would set it back); every tenth write also adds a value of its
// own. Afterwards every write of both is there and the file reads.
TEST_F(Registry, TwoWritersLoseNothing) {
    // fsync costs milliseconds on a disk and is not what this test is about:
    // the store goes to a memory file system when there is one.
    std::unique_ptr<kvtest::TempDir> shm;
    // Only when /dev/shm is writable. TMPDIR points there just while the TempDir is built, and
    // afterwards it is restored exactly, or unset if it was unset before.
    if (::access("/dev/shm", W_OK) == 0) {
        const char* old = std::getenv("TMPDIR");
        std::string keep = old ? old : "";
        setenv("TMPDIR", "/dev/shm", 1);
        shm = std::make_unique<kvtest::TempDir>();
        if (old) setenv("TMPDIR", keep.c_str(), 1);
        else unsetenv("TMPDIR");
        // KV_REGISTRY_DIR moves the store into that folder, so the key created below and both
        // children's writes all go there.
        setenv("KV_REGISTRY_DIR", shm->path().c_str(), 1);
    }
    const int kWrites = 1000;
    RegKey k;
    ASSERT_TRUE(k.create("HKLM\\Software\\KV Research\\shared"));
    pid_t kids[2];
    for (int p = 0; p < 2; ++p) {
        // Each child opens its own handle and exits with _exit, so the parent's fixture and test
        // state are left alone.
        kids[p] = fork();
        ASSERT_GE(kids[p], 0);
        if (kids[p] == 0) {
            RegKey mine;
            // Exit codes tell failures apart: 2 is the open, 3 the counter write, 4 an extra
            // value, and 5 a counter that was not where this child last left it.
            if (!mine.open("HKLM\\Software\\KV Research\\shared")) _exit(2);
            const std::string counter = "count" + std::to_string(p);
            for (int i = 0; i < kWrites; ++i) {
                uint32_t before = 0;
                if (i > 0 && (!mine.readDword(counter, before) || before != static_cast<uint32_t>(i - 1)))
                    _exit(5);
                if (!mine.writeDword(counter, static_cast<uint32_t>(i))) _exit(3);
                // i = 0, 10, …, 990 gives 100 extra values for each child.
                if (i % 10 == 0 &&
                    !mine.writeDword("p" + std::to_string(p) + "-" + std::to_string(i), static_cast<uint32_t>(i)))
                    _exit(4);
            }
            _exit(0);
        }
    }
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::vector<RegValue> vs;
    ASSERT_TRUE(k.values(vs)) << k.error();
    std::map<std::string, uint32_t> seen;
    for (const RegValue& v : vs) seen[v.name] = v.dword;
    // 2 counters plus 2 × 100 extra values = 202 values. Each counter ends at 999, the last i
    // below kWrites.
    EXPECT_EQ(vs.size(), 2u + 2u * (kWrites / 10));
    EXPECT_EQ(seen["count0"], 999u);
    EXPECT_EQ(seen["count1"], 999u);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kWrites; i += 10) {
            std::string n = "p" + std::to_string(p) + "-" + std::to_string(i);
            ASSERT_EQ(seen.count(n), 1u) << n;
            EXPECT_EQ(seen[n], static_cast<uint32_t>(i));
        }
    // Removes the store override set at the start of the test.
    unsetenv("KV_REGISTRY_DIR");
}

// A writer killed with -9 in the middle of a write leaves the old value (when
// it died before the rename) or the new one (after it), and the store stays
// usable: the lock died with it.
TEST_F(Registry, AWriterKilledMidWriteLeavesOldOrNew) {
    // A kill at Rename still finds the old value, and only a kill at FolderFsync finds the new
    // one, so the rename happens between those two hook calls.
    struct Case {
        SaveStep step;
        const char* expected;
    } cases[] = {
        {SaveStep::Write, "old"},
        {SaveStep::Fsync, "old"},
        {SaveStep::Rename, "old"},
        {SaveStep::FolderFsync, "new"},
    };
    RegKey k;
    ASSERT_TRUE(k.create("HKLM\\Software\\KV Research\\killed"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each round first sets Value back to old and writes Other, so no round depends on how the
        // previous one ended.
        ASSERT_TRUE(k.writeString("Value", "old")) << k.error();
        ASSERT_TRUE(k.writeString("Other", "kept"));
        pid_t kid = fork();
        ASSERT_GE(kid, 0);
        if (kid == 0) {
            SaveStep at = c.step;
            // The hook sees every save step and kills the child at the chosen one; returning 0
            // lets all other steps go on.
            setSaveFaultHook([at](SaveStep step, int) {
                if (step == at) ::raise(SIGKILL);
                return 0;
            });
            RegKey mine;
            if (mine.open("HKLM\\Software\\KV Research\\killed")) mine.writeString("Value", "new");
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        // The child must have died by SIGKILL; a plain exit would mean the chosen step was never
        // reached.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        std::string s;
        EXPECT_TRUE(k.readString("Value", s)) << k.error();
        EXPECT_EQ(s, c.expected);
        // Other is intact, so the killed save lost nothing besides its own change to Value.
        EXPECT_TRUE(k.readString("Other", s));
        EXPECT_EQ(s, "kept");
        // The next write takes the lock at once and clears the dead save's file.
        ASSERT_TRUE(k.writeString("After", "x")) << k.error();
        int temps = 0;
        // Temporary save files carry .save- in their name, and none may remain after the next
        // write.
        for (const auto& e : fs::directory_iterator(k.folder()))
            if (e.path().filename().string().find(".save-") != std::string::npos) ++temps;
        EXPECT_EQ(temps, 0);
    }
}
