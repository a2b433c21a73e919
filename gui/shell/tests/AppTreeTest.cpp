/*
 * Builds an application tree under the test's temporary folder with buildAppTree and checks what
 * it laid out. That means each instrument family's folder with its opts text, dyes folder and
 * benchrun link into binDir, a unit folder for the spec's one unit, tool links under utils, the
 * data, logs and per-user folders, and the libraries handed to registerLibrary. A second build
 * over the same tree with firstStart false shows the first-start marker appears in data only then.
 */
#include "sim/runrig/AppTree.h"

#include "platform/AppFiles.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

class AppTreeTest : public kvtest::TempDirTest {};

namespace {

// Answers an empty string when readlink fails, as for a missing path or one that is no link, so
// the comparison fails instead of reading an unset buffer; readlink adds no terminating NUL, hence
// the explicit length.
std::string linkTarget(const std::string& path) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// stat follows links, so a link to a folder counts as a folder; a missing path answers false.
bool appTreeIsFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST_F(AppTreeTest, FamiliesToolsUsersAndTheMarker) {
    kvsim::AppTreeSpec spec;
    spec.root = file("app");
    spec.binDir = "/opt/bin";
    spec.users = {"ann"};
    // Index 1 is the lumetra2 family, as the unit folder checked below shows.
    spec.families[1].units = {{"L2-0007", {{"cycler.conn", "COM3"}}}};
    std::vector<std::string> registered;
    spec.registerLibrary = [&](const std::string& path) {
        registered.push_back(path);
        return true;
    };
    ASSERT_TRUE(kvsim::buildAppTree(spec));
    const struct {
        const char* folder;
        const char* opts;
    } families[] = {
        {"Lumetra", "MachType:Lumetra\r\nNickName:Lumetra\r\ninst.ncolors:2\r\ninst.ncolumns:12\r\ninst.nrows:8\r\n"},
        {"lumetra2", "MachType:Lumetra2\r\nNickName:Lumetra2\r\ninst.ncolors:2\r\ninst.ncolumns:12\r\ninst.nrows:8\r\n"},
        {"lumetra2e",
         "MachType:Lumetra2e\r\nNickName:Lumetra2e\r\ninst.ncolors:2\r\ninst.ncolumns:12\r\ninst.nrows:8\r\n"},
        {"petilux", "MachType:Petilux\r\nNickName:Petilux\r\ninst.ncolors:2\r\ninst.ncolumns:12\r\ninst.nrows:8\r\n"},
        {"vireo4", "MachType:Vireo4\r\nNickName:Vireo4\r\ninst.ncolors:4\r\ninst.ncolumns:12\r\ninst.nrows:8\r\n"},
    };
    for (const auto& f : families) {
        const std::string folder = file("app/instrument/") + f.folder;
        EXPECT_EQ(kvtest::readFile(folder + "/opts"), f.opts) << f.folder;
        EXPECT_TRUE(appTreeIsFolder(folder + "/dyes")) << f.folder;
        EXPECT_EQ(linkTarget(folder + "/benchrun"), "/opt/bin/benchrun") << f.folder;
    }
    EXPECT_EQ(kvtest::readFile(file("app/instrument/lumetra2/L2-0007/opts")), "cycler.conn:COM3\r\n");
    EXPECT_TRUE(appTreeIsFolder(file("app/instrument/lumetra2/L2-0007/dyes")));
    for (const char* tool : {"devcensus", "slopewise", "kvlogger", "libsharehub.so"})
        EXPECT_EQ(linkTarget(file("app/utils/") + tool), std::string("/opt/bin/") + tool);
    for (const char* sub : {"data", "logs", "Users/ann/Masters", "Users/ann/Plates", "Users/ann/Protocols",
                            "Users/ann/Data"})
        EXPECT_TRUE(appTreeIsFolder(file("app/") + sub)) << sub;
    EXPECT_FALSE(appTreeIsFolder(file("app/Users/Shared")));  // the program makes it
    // Compared as a whole vector, so the order in which the libraries are registered counts too.
    EXPECT_EQ(registered, (std::vector<std::string>{"/opt/bin/libwellmap.so", "/opt/bin/libcurvex.so"}));
    struct stat st;
    EXPECT_NE(stat(file("app/data/").append(kvplat::kFirstStartMarker).c_str(), &st), 0);

    // Again over the same tree, not a first start: the marker is written.
    spec.firstStart = false;
    spec.registerLibrary = {};
    ASSERT_TRUE(kvsim::buildAppTree(spec));
    EXPECT_EQ(stat(file("app/data/").append(kvplat::kFirstStartMarker).c_str(), &st), 0);
}
