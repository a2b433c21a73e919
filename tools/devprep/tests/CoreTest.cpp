// The install-folder probe and the marker files, on drive folders made by
// the test (KV_DRIVE_ROOT points into the test's folder).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testkit/TempDir.h"
#include "tools/devprep/core/Devprep.h"

namespace kvdp::test {
namespace {

namespace fs = std::filesystem;

class Probe : public kvtest::TempDirTest {
protected:
    std::string drive(char letter) { return file(std::string(".drives/") + char(letter - 'A' + 'a')); }
    std::string folder(char letter) { return drive(letter) + "/Program Files/Lumetra Monitor 3"; }
    void put(const std::string& path, const std::string& bytes = "") {
        fs::create_directories(fs::path(path).parent_path());
        kvtest::writeFile(path, bytes);
    }
};

TEST_F(Probe, MainProgramOnlyOnD) {
    put(folder('D') + "/LM.exe");
    EXPECT_EQ(findInstallFolder(), "D:\\Program Files\\Lumetra Monitor 3");
}

TEST_F(Probe, NoDriveHoldsTheMainProgram) {
    fs::create_directories(folder('C'));  // the folder alone is not an installation
    put(folder('E') + "/LMX.exe");
    EXPECT_EQ(findInstallFolder(), "");
}

TEST_F(Probe, LettersThatCannotHoldItAreSkippedAndTheFirstHolderWins) {
    // B: no folder at all. C: "LM.exe" is a folder. D: "Program Files" is a
    // file, so nothing below it can be read. E: its own folder setting names
    // a link that points to itself. F and G hold the main program.
    fs::create_directories(folder('C') + "/LM.exe");
    put(drive('D') + "/Program Files", "not a folder");
    fs::create_symlink(file("loop"), file("loop"));
    setenv("KV_DRIVE_E", file("loop").c_str(), 1);
    put(folder('F') + "/lm.EXE");  // found whatever the case of its name
    put(folder('G') + "/LM.exe");
    if (::geteuid() != 0) {
        // H: a folder this user may not search, ahead of the holder on I.
        fs::create_directories(folder('H'));
        put(folder('H') + "/LM.exe");
        ::chmod(drive('H').c_str(), 0);
    }
    EXPECT_EQ(findInstallFolder(), "F:\\Program Files\\Lumetra Monitor 3");
    fs::remove(folder('F') + "/lm.EXE");
    EXPECT_EQ(findInstallFolder(), "G:\\Program Files\\Lumetra Monitor 3");
    fs::remove(folder('G') + "/LM.exe");
    EXPECT_EQ(findInstallFolder(), "");
    ::chmod(drive('H').c_str(), 0755);
    unsetenv("KV_DRIVE_E");
}

TEST_F(Probe, MainProgramAsOurProgramWithoutExtension) {
    put(folder('Z') + "/LM");
    ASSERT_EQ(::chmod((folder('Z') + "/LM").c_str(), 0755), 0);
    EXPECT_EQ(findInstallFolder(), "Z:\\Program Files\\Lumetra Monitor 3");
}

TEST_F(Probe, MarkersAreNormalFilesOfTheUtilsFolder) {
    const std::string install = "K:\\Program Files\\Lumetra Monitor 3";
    put(folder('K') + "/utils/new.TXT");        // matched without regard to case
    put(folder('K') + "/utils/HARWICK.txt");
    fs::create_directories(folder('K') + "/utils/KVTHERMAL.txt");  // a folder is no marker
    put(folder('K') + "/KVTHERMAL_NEW.txt");    // not in Utils
    Markers m;
    m.refreshAll(install);
    for (int i = 0; i < kMarkerCount; ++i) {
        const bool expected = i == NEW || i == HARWICK;
        EXPECT_EQ(m.has(static_cast<Marker>(i)), expected) << markerFile(static_cast<Marker>(i));
    }
    // A refresh of some markers keeps the others as they were.
    fs::remove(folder('K') + "/utils/new.TXT");
    fs::remove(folder('K') + "/utils/HARWICK.txt");
    put(folder('K') + "/utils/TESS_NEW.txt");
    m.refresh(install, {NEW, TESS_NEW});
    EXPECT_FALSE(m.has(NEW));
    EXPECT_TRUE(m.has(TESS_NEW));
    EXPECT_TRUE(m.has(HARWICK));
}

TEST(Decisions, DetectorPageRulesInOrder) {
    struct Row {
        std::vector<Marker> present;
        Page expected;
    };
    const Row rows[] = {
        {{}, Page::Exit},
        {{HARWICK}, Page::RealtimeUpdateIntro},
        {{HARWICK, HARWICK_NOUPDATENEEDED}, Page::Exit},
        {{HARWICK, NOUPDATENEEDED}, Page::Exit},
        {{HARWICK, NOUPDATENEEDED, NEW}, Page::RealTimeNew},
        {{HARWICK_NEW, HARWICK_NOUPDATENEEDED}, Page::RealTimeNew},
        {{KVTHERMAL, KVTHERMAL_NEW, TESS_NEW}, Page::Exit},
    };
    for (const Row& r : rows) {
        Markers m;
        for (Marker k : r.present) m.present[k] = true;
        EXPECT_EQ(pageName(afterRealTimeDet(m)), std::string(pageName(r.expected))) << r.present.size();
    }
    EXPECT_EQ(afterCyclerDriver(true), Page::RealTimeDet);
    EXPECT_EQ(afterCyclerDriver(false), Page::TessScan);
}

TEST_F(Probe, StartableProgramsOnly) {
    const std::string p = file("prog");
    put(p, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    std::string why;
    EXPECT_TRUE(startableProgram(p, &why)) << why;
    ::chmod(p.c_str(), 0775);
    EXPECT_FALSE(startableProgram(p, &why));
    EXPECT_NE(why.find("writable"), std::string::npos) << why;
    ::chmod(p.c_str(), 0757);
    EXPECT_FALSE(startableProgram(p, &why));
    ::chmod(p.c_str(), 0755);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(p.c_str(), 1, 1), 0);
        EXPECT_FALSE(startableProgram(p, &why));
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
    EXPECT_FALSE(startableProgram(file("."), &why));
    EXPECT_FALSE(startableProgram(file("none"), &why));
}

}  // namespace
}  // namespace kvdp::test
