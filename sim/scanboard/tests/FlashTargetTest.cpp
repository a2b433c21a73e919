// SIM-2 as the DSP firmware updater sees it: the reply form of every
// command the updater sends, the identity dumps and their replay, the
// reboot that wipes the board.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/scanboard/FlashTarget.h"
#include "sim/scanboard/ScanBoard.h"

namespace {

using kvsim::FlashTarget;
using kvsim::ScanBoard;

TEST(FlashTargetTest, UpdaterCommandsReplyForm) {
    ScanBoard v4(0x4400), v2(0x4200);
    FlashTarget t4, t2;
    t4.install(v4);
    t2.install(v2);
    // Only v4's durations are scaled. At 0.0001 the reboot that "ru" starts at the end of the
    // table is over almost at once. That reboot lasts 6 s unscaled: the later test's 0.2 gives 1.2
    // s.
    v4.setTimeScale(0.0001);
    // Each case names its board, so one table can check both personalities and how the status line
    // follows them.
    struct Case {
        ScanBoard* board;
        const char* command;
        const char* reply;
    } cases[] = {
        {&v4, "ec", "\r\n***:4400\r\n"},
        {&v2, "ec", "\r\n***:4200\r\n"},
        {&v4, "a#?", "a#:00012345\r\n***:4400\r\n"},
        {&v4, "s#?", "s#:SYS0042\r\n***:4400\r\n"},
        {&v4, "m#?", "m#:PX004711\r\n***:4400\r\n"},
        {&v4, "d#?", "d#:DSP0077\r\n***:4400\r\n"},
        {&v4, "si?", "si:Vireo4 System\r\n***:4400\r\n"},
        {&v4, "ve?", "13.00A\r\n***:4400\r\n"},
        {&v4, "d#:DSP0078", "***:4400\r\n"},
        {&v4, "d#?", "d#:DSP0078\r\n***:4400\r\n"},
        {&v4, "si:Other", "***:4400\r\n"},
        {&v4, "dn", "***:4400\r\n"},
        {&v4, "df", "***:4400\r\n"},
        {&v4, "sc", "***:4400\r\n"},
        {&v4, "mc", "***:4400\r\n"},
        {&v4, "xm", "***:4400\r\n"},  // the moves of the re-homing work before "in"
        {&v4, "ym", "***:4400\r\n"},
        {&v4, "li", "Closed\r\n***:4400\r\n"},
        {&v4, "fw0d07", "***:4400\r\n"},
        {&v4, "in", "***:4400\r\n"},
        {&v4, "fl50", "***:4400\r\n"},
        {&v4, "fn", "***:4400\r\n"},
        {&v4, "fb", "***:4400\r\n"},
        {&v4, "//Start Stage Parameters", "***:4400\r\n"},
        {&v4, "zp03:777", "***:4400\r\n"},
        {&v4, "zp99:1", "*EC:4402\r\n"},
        {&v4, "zpx", "*EC:4401\r\n"},
        {&v4, "gd", "***:4400\r\n"},
        {&v4, "mu", "mr0000:00100 00200 00300 00400 25.00\r\nmr0003:00110 00210 00310 00410 25.00\r\n***:4400\r\n"},
        {&v4, "mr0007:x", "***:4400\r\n"},
        {&v4, "el?", "4402 4401;\r\n***:4422\r\n"},
        {&v4, "qq", "*EC:4401\r\n"},
        {&v4, "ru", "***:4400\r\n"},
    };
    // The cases run in table order on shared boards, so earlier ones change later replies:
    // "d#:DSP0078" makes the next "d#?" read DSP0078. "el?" lists the codes that "zp99:1" (4402)
    // and "zpx" (4401) raised, oldest first, under the status 4422.
    for (const auto& c : cases) EXPECT_EQ(c.board->handle(c.command), c.reply) << c.command;
    // After the closing "ru" the identity holds no module records, though "mu" showed two before.
    EXPECT_EQ(t4.identity().moduleRecords.size(), 0u);  // wiped by "ru"
}

TEST(FlashTargetTest, DumpsCarryTheHeadingsAndReplayThemselves) {
    for (uint32_t personality : {0x4400u, 0x4200u}) {
        ScanBoard board(personality);
        FlashTarget target;
        target.install(board);
        FlashTarget::Identity id = target.identity();
        for (size_t i = 0; i < id.parameters.size(); ++i) id.parameters[i] = 500 + static_cast<int>(i);
        target.setIdentity(id);
        const std::vector<std::string> lines = target.dumpLines(id);
        std::string expected;
        for (const auto& l : lines) expected += l + "\r\n";
        // "du" must return exactly the dump lines, each ended by CR LF, followed by the
        // personality's status line.
        EXPECT_EQ(board.handle("du"), expected + (personality == 0x4400 ? "***:4400\r\n" : "***:4200\r\n"));
        const auto has = [&](const char* l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
        EXPECT_TRUE(has("// Set Temperature Correction Params:"));
        if (personality == 0x4400) {
            EXPECT_TRUE(has("//X axis params"));
            EXPECT_TRUE(has("//End"));
            EXPECT_EQ(lines[1], "zp00:500");
        } else {
            EXPECT_TRUE(has("//Currents for Ch.#0"));
            EXPECT_TRUE(has("//Currents for Ch.#1"));
        }
        // "gd" gives the factory values; replaying the dump gives ours back.
        board.handle("gd");
        // "gd" must change the parameters away from the 500+i values, or the replay below would
        // prove nothing.
        EXPECT_NE(target.identity(), id);
        // Every dump line, the "//" headings included, must be accepted with a "***:" status, so
        // the whole dump can be sent back as it is.
        for (const auto& l : lines) EXPECT_EQ(board.handle(l).substr(0, 4), "***:") << l;
        EXPECT_EQ(target.identity(), id);
    }
}

TEST(FlashTargetTest, RebootIsGoneForAScaledTimeAndComesBackWiped) {
    ScanBoard board(0x4400);
    FlashTarget target;
    target.install(board);
    board.setTimeScale(0.2);  // 1.2 s away
    target.setNextVersion("13.01B");
    // Without an accepted "cu" the version stays.
    EXPECT_EQ(board.handle("ru"), "***:4400\r\n");
    // Right after "ru" the board is offline, and a command then gets an empty reply instead of an
    // error line.
    EXPECT_TRUE(board.offline());
    EXPECT_EQ(board.handle("ve?"), "");  // gone: no answer
    // Waits at most 30 s of wall time for the 1.2 s reboot, so a board that never comes back fails
    // the test instead of hanging it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (board.offline() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(board.handle("ve?"), "13.00A\r\n***:4400\r\n");
    // The reboot empties the identity strings and sets all 12 parameters to zero.
    EXPECT_EQ(board.handle("a#?"), "a#:\r\n***:4400\r\n");
    EXPECT_EQ(board.handle("si?"), "si:\r\n***:4400\r\n");
    EXPECT_EQ(target.identity().parameters, std::vector<int>(12, 0));

    // An accepted "cu" before the reboot: the next version.
    std::string cu(64, '\0');
    // A 64-byte packet that starts with "cu" and has a zero count field. It has the flash-packet
    // form, and the board accepts it as the next version's commit.
    cu[0] = 'c';
    cu[1] = 'u';
    EXPECT_EQ(board.handle(cu), "***:4400\r\n");
    // At scale 0 the reboot takes no time, so the "ve?" just after it already gets an answer, with
    // the new version.
    board.setTimeScale(0);
    EXPECT_EQ(board.handle("ru"), "***:4400\r\n");
    EXPECT_EQ(board.handle("ve?"), "13.01B\r\n***:4400\r\n");
    // Both "ru" commands count as reboots, the instant one included.
    EXPECT_EQ(target.reboots(), 2);
}

}  // namespace
