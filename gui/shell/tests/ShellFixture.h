// The shell tests' fixture: an application tree in a temporary folder with
// KV_APP_DIR pointing at it, fake seams, and the shell's process-wide state
// (slot table, paths, hooks, TMP/TEMP/TMPDIR) put back afterwards.
#pragma once

#include "gui/shell/HandOvers.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/WorkFolders.h"
#include "sim/runrig/AppTree.h"
#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace kvshelltest {

class ShellTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* name : {"TMP", "TEMP", "TMPDIR", "KV_APP_DIR"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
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
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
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
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kvshelltest
