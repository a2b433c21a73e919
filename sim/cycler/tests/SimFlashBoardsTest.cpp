// The flash board side of the simulated cycler, line by line.
#include <gtest/gtest.h>

#include "sim/cycler/SimFlashBoards.h"

namespace kvsim {
namespace {

// A record line sent unchanged during a page write; the test only checks that the board stores it
// as sent, so its content never has to be read here.
const char* kRecord = "S1130000285F245F2212226A000424290008237C2A";

// Members are built in declaration order, so the cycler already exists when the board is handed a
// reference to it in the initializer; moving `board` above `cycler` would pass an unbuilt object.
struct Rig {
    explicit Rig(SimFlashBoardOptions o) : board(cycler, std::move(o)) {}
    // Returns the cycler's reply to one line; nullopt stands for no answer at all, which several
    // steps expect.
    std::optional<std::string> line(const std::string& l) { return cycler.handleLine(l); }
    // Sends the fixed sequence a board needs before it accepts a guarded FLASH command, as the
    // ERROR before prepare() in UpdateLineByLine shows; only the last reply is checked.
    void prepare() {
        line("TESTMODE 4620");
        line("FLASHMASK 65280");
        line("FLASH 0");
        EXPECT_EQ(line("NUKE 31415,27182"), std::optional<std::string>("OK"));
    }
    SimCycler cycler;
    SimFlashBoard board;
};

TEST(SimFlashBoards, UpdateLineByLine) {
    SimFlashBoardOptions o;
    o.identification = "KV Research,HXC-BVN-510,K1234,3.3F";
    // With two silent polls, the first two FLASH? lines get no answer and the third gets FLASH
    // READY.
    o.silentPolls = 2;
    Rig r(o);
    EXPECT_EQ(r.line("*IDN?"), o.identification);
    EXPECT_EQ(r.line("FLASH \"JUMP\",31415,27182,0"), std::optional<std::string>("ERROR"));  // not prepared
    r.prepare();
    EXPECT_EQ(r.line("FLASH?"), std::nullopt);
    EXPECT_EQ(r.line("FLASH?"), std::nullopt);
    EXPECT_EQ(r.line("FLASH?"), std::optional<std::string>("FLASH READY"));
    // The quoted name keeps its trailing space, and the page is later found under "EDIT " with
    // offset 32.
    EXPECT_EQ(r.line("FLASH \"EDIT \",31415,27182,32"), std::optional<std::string>("OK"));
    EXPECT_EQ(r.line(kRecord), std::nullopt);
    EXPECT_EQ(r.line("S9030000FC"), std::nullopt);
    // The last number is one less than in prepare(), so the command is refused and no second page
    // opens; pages() still holds one entry.
    EXPECT_EQ(r.line("FLASH \"JUMP\",31415,27181,0"), std::optional<std::string>("ERROR"));  // wrong guard
    const auto pages = r.board.pages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].name, "EDIT ");
    EXPECT_EQ(pages[0].offset, 32);
    EXPECT_EQ(pages[0].records, (std::vector<std::string>{kRecord, "S9030000FC"}));
    EXPECT_EQ(pages[0].badChecksums, 0);
    // A reset after a complete update moves the version from 3.3F to 3.3G, and *IDN? then reports
    // the new one.
    EXPECT_EQ(r.line("RESET K,1234"), std::optional<std::string>("RESETTING"));
    EXPECT_EQ(r.board.version(), "3.3G");
    EXPECT_EQ(r.line("*IDN?"), std::optional<std::string>("KV Research,HXC-BVN-510,K1234,3.3G"));
}

TEST(SimFlashBoards, Switches) {
    {
        SimFlashBoardOptions o;  // boot mode: no identification
        o.neverAnswer = true;
        Rig r(o);
        EXPECT_EQ(r.line("*IDN?"), std::nullopt);
        r.prepare();
        // With neverAnswer, polls still count: five unanswered FLASH? lines leave polls() at 5.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(r.line("FLASH?"), std::nullopt);
        EXPECT_EQ(r.board.polls(), 5);
    }
    {
        SimFlashBoardOptions o;
        o.fiveByteAnswer = true;
        Rig r(o);
        r.prepare();
        EXPECT_EQ(r.line("FLASH?"), std::optional<std::string>("ERROR"));
    }
    {
        SimFlashBoardOptions o;
        // Two identical records are sent with rejectRecord set to 2, and exactly one of them is
        // counted as rejected.
        o.rejectRecord = 2;
        Rig r(o);
        r.prepare();
        r.line("FLASH \"JUMP\",31415,27182,0");
        r.line(kRecord);
        r.line(kRecord);
        // This line differs from the terminator accepted in UpdateLineByLine only in its final
        // pair, and it is counted in badChecksums.
        r.line("S9030000FB");  // bad sum
        EXPECT_EQ(r.board.pages()[0].rejected, 1);
        EXPECT_EQ(r.board.pages()[0].badChecksums, 1);
        r.line("RESET A,0000");
        // resetWith() holds the argument text that followed RESET.
        EXPECT_EQ(r.board.resetWith(), "A,0000");
        EXPECT_EQ(r.board.version(), "");  // not updated: no new version
    }
}

}  // namespace
}  // namespace kvsim
