// The fixture of the tests of LM's state (app/) and of the families built
// on it: an application tree in a temporary folder with KV_APP_DIR pointing
// at it, fake seams, and the shell's process-wide state (slot table, paths,
// hooks, TMP/TEMP/TMPDIR) put back afterwards.
#pragma once

#include "gui/app/HandOvers.h"
#include "gui/app/SlotTable.h"
#include "gui/app/WorkFolders.h"
#include "gui/app/tests/SavedEnvironment.h"
#include "sim/runrig/AppTree.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace kvshelltest {

inline bool isFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class ShellTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        env_ = std::make_unique<SavedEnvironment>(
            std::initializer_list<const char*>{"TMP", "TEMP", "TMPDIR", "KV_APP_DIR", "XDG_DATA_HOME"});
        app_ = file("app");
        setenv("KV_APP_DIR", app_.c_str(), 1);
        use_ = std::make_unique<kvui::ScopedSeams>(fake_.set());
        theSlotTable().reset();
        appPaths() = AppPaths{};
        shellHandOvers() = ShellHandOvers{};
    }
    void TearDown() override {
        theSlotTable().reset();
        appPaths() = AppPaths{};
        shellHandOvers() = ShellHandOvers{};
        use_.reset();
        env_.reset();
        TempDirTest::TearDown();
    }
    // The tree without programs behind its links (so no logger starts).
    void buildTree(kvsim::AppTreeSpec spec = {}) {
        spec.root = app_;
        if (spec.binDir.empty()) spec.binDir = file("nobin");
        std::string error;
        ASSERT_TRUE(kvsim::buildAppTree(spec, &error)) << error;
    }
    const std::string& app() const { return app_; }

    kvui::FakeSeams fake_;

private:
    std::string app_;
    std::unique_ptr<kvui::ScopedSeams> use_;
    std::unique_ptr<SavedEnvironment> env_;
};

}  // namespace kvshelltest
