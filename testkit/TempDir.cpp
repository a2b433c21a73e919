/*
 * Implements the test kit's temporary folders, whole-file reading and writing, and the fixture
 * that points the system's roots into a fresh folder. SetUp makes the folder and its subfolders
 * and exports the namespace and root paths as environment variables. TearDown removes the
 * namespace's shared-memory objects before unsetting those variables, then deletes the folder.
 */
#include "testkit/TempDir.h"

#include "platform/Settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kvtest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvtest.XXXXXX";
    // mkdtemp fills in the XXXXXX in place and creates the folder; failure throws, so every
    // TempDir has a real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Write failures are not reported.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempDirTest::SetUp() {
    tmp_ = std::make_unique<TempDir>();
    const std::string root = tmp_->path();
    // Combines the process id with the low 16 bits of the fixture's address, so pid 4242 gives
    // "kvt4242_" plus a number up to 65535.
    std::string ns = "kvt" + std::to_string(getpid()) + "_" +
                     std::to_string(reinterpret_cast<uintptr_t>(this) & 0xffff);
    setenv("KV_NAMESPACE", ns.c_str(), 1);
    fs::create_directories(root + "/.registry");
    fs::create_directories(root + "/.devices");
    fs::create_directories(root + "/.sim");
    fs::create_directories(root + "/.drives");
    setenv("KV_REGISTRY_DIR", (root + "/.registry").c_str(), 1);
    setenv("KV_DEVICE_REGISTRY", (root + "/.devices").c_str(), 1);
    setenv("KV_SIM_ROOT", (root + "/.sim").c_str(), 1);
    setenv("KV_DRIVE_ROOT", (root + "/.drives").c_str(), 1);
}

void TempDirTest::TearDown() {
    // Shared-memory objects the test's processes left behind.
    kvplat::removeNamespaceObjects(kvplat::kernelNamespace());
    unsetenv("KV_NAMESPACE");
    unsetenv("KV_REGISTRY_DIR");
    unsetenv("KV_DEVICE_REGISTRY");
    unsetenv("KV_SIM_ROOT");
    unsetenv("KV_DRIVE_ROOT");
    tmp_.reset();
}

std::string waitForFile(const std::string& path, int limitMs) {
    // Polls every 5 ms; waited counts sleeps rather than elapsed time, and a limit of 0 still
    // checks once.
    for (int waited = 0; waited <= limitMs; waited += 5) {
        if (fs::exists(path)) return readFile(path);
        usleep(5000);
    }
    return std::string();
}

std::string helperPath() {
#ifdef KV_HELPER_PATH
    return KV_HELPER_PATH;
#else
    return "kvhelper";
#endif
}

}  // namespace kvtest
