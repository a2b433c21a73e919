#include "platform/Library.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <unistd.h>

using namespace kvplat;

namespace {

// The path of the C library this program runs with: a library known to be
// there to load.
std::string libcPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&getpid), &info) || !info.dli_fname) return std::string();
    return std::filesystem::canonical(info.dli_fname).string();
}

}  // namespace

class Library : public kvtest::TempDirTest {};

TEST_F(Library, LoadsByAbsolutePathAndFromTheApplicationFolder) {
    const std::string libc = libcPath();
    ASSERT_FALSE(libc.empty());
    void* h = loadLibrary(libc);
    ASSERT_NE(h, nullptr) << libraryError();
    EXPECT_NE(librarySymbol(h, "getpid"), nullptr);
    EXPECT_EQ(librarySymbol(h, "no_such_symbol_here"), nullptr);
    EXPECT_NE(libraryError(), "");
    EXPECT_TRUE(freeLibrary(h));

    // A relative name is looked for in the application folder, never in the
    // loader's search path; a ".dll" name finds the library of the same base.
    std::filesystem::create_directories(file("app"));
    std::filesystem::create_symlink(libc, file("app/libkvsys.so"));
    setenv("KV_APP_DIR", file("app").c_str(), 1);
    EXPECT_EQ(libraryPath("kvsys.dll"), file("app/kvsys.dll"));
    EXPECT_EQ(libraryPath("sub\\x.so"), file("app/sub/x.so"));
    h = loadLibrary("KVSYS.DLL");
    EXPECT_EQ(h, nullptr);  // names are matched exactly
    h = loadLibrary("kvsys.dll");
    ASSERT_NE(h, nullptr) << libraryError();
    EXPECT_TRUE(freeLibrary(h));
    EXPECT_EQ(loadLibrary("libc.so.6"), nullptr);  // not in the application folder
    unsetenv("KV_APP_DIR");
    EXPECT_FALSE(freeLibrary(nullptr));
}
