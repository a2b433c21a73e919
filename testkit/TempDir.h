// Temporary folders for tests, and a fixture that points the system's
// root settings into one so tests run side by side without sharing state.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

// A fresh folder below $TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Reads and writes whole files as bytes.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Fixture: a temporary folder, and the settings that move the system's roots
// (kernel-object namespace, registry store, device registry, simulated
// instruments, Windows drives) pointed inside it for the test's duration.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& dir() const { return tmp_->path(); }
    std::string file(const std::string& name) const { return tmp_->file(name); }

private:
    std::unique_ptr<TempDir> tmp_;
};

// Path of the helper program for multi-process tests (see kvhelper.cpp).
std::string helperPath();

// Waits until the file exists (a helper's ready file, written whole by a
// rename) and returns its bytes; empty when it did not appear within
// `limitMs`. The limit only guards against a hung helper.
std::string waitForFile(const std::string& path, int limitMs = 30000);

}  // namespace kvtest
