// The detector command exchange: the reply loop and the error report on a
// scripted linkcore, then the real library against the simulated board.
#include "tools/dspflash/core/CommandExchange.h"
#include "tools/dspflash/core/CoreUi.h"
#include "tools/dspflash/core/tests/ScriptedLink.h"

#include "platform/Registry.h"
#include "sim/scanboard/ScanBoard.h"
#include "sim/scanboard/ScanBoardServer.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

using namespace dspflash;


// Each row feeds its reads to a fresh scripted link and checks the code and the collected lines. A
// line of the form "***:" ends the reply with 0, "*er:" (in either case) with -1 and an added
// hardware-error line, and "*EC:" with -2 and an added bad-parameters line. Empty reads are
// skipped and kept lines lose their spaces and CR LF.
TEST(CommandExchangeTest, ReceiveEDIReplyTable) {
    struct Row {
        const char* name;
        std::vector<std::string> incoming;
        int code;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"ok with data", {"V2.05\r\n", "***:4400\r\n"}, 0, {"V2.05", "***:4400"}},
        {"lower-case hardware error", {"*er:4453\r\n"}, -1, {"*er:4453", "Terminated reply -- hardware error"}},
        {"data then bad parameters",
         {"x1\r\n", "*EC:4401\r\n"},
         -2,
         {"x1", "*EC:4401", "Teriminated reply -- bad parameters"}},
        {"a blank line between", {"", " a ", "", "***:4000"}, 0, {"a", "***:4000"}},
        {"the form is read before trimming", {" ***:4400\r\n", "***:4400"}, 0, {"***:4400", "***:4400"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogUi ui;
        ScriptedLink link;
        link.incoming.assign(row.incoming.begin(), row.incoming.end());
        // A new exchange, link and UI for every row, so no reads or memos from one row reach the
        // next.
        CommandExchange ex(ui, link.calls());
        std::vector<std::string> lines;
        // Handle 7 is nonzero, so the receives go to the scripted link; 2 is the idle limit L that
        // the time-out rules count against.
        EdiResult r = ex.ReceiveEDIReply(7, lines, 2);
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(lines, row.lines);
    }
}

// With idle limit L, a reply that never starts ends after L + 2 receives of 1 s each, and one that
// has started ends after L + 1 silent receives of 0.1 s. With L = 2 that gives four 1 s receives,
// or one 1 s receive for the data line and then three of 0.1 s.
TEST(CommandExchangeTest, TimeOutsAfterLPlusTwoReceives) {
    LogUi ui;
    ScriptedLink link;
    CommandExchange ex(ui, link.calls());
    int timeouts = 0;
    // The hook is counted to show it fires once for each timed-out exchange, not once for each
    // empty receive.
    ex.onTimeout = [&] { ++timeouts; };
    // Nothing at all, idle limit 2: four receives of 1 s, then the time-out.
    std::vector<std::string> lines;
    EdiResult r = ex.ReceiveEDIReply(7, lines, 2);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Listen Timed out -- before a reply");
    EXPECT_EQ(link.timeouts, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    // The time-out text is returned in `error` and is also appended to the collected lines.
    EXPECT_EQ(lines, std::vector<std::string>{"Listen Timed out -- before a reply"});
    EXPECT_EQ(timeouts, 1);

    // One data line, then silence: L + 1 receives of 0.1 s end it.
    link.timeouts.clear();
    // The same exchange and link are reused, so the recorded time-outs are cleared and a fresh
    // read queued first.
    link.incoming = {"data"};
    lines.clear();
    r = ex.ReceiveEDIReply(7, lines, 2);
    EXPECT_EQ(r.error, "Listen Timed out -- after a reply");
    EXPECT_EQ(link.timeouts, (std::vector<float>{1.0f, 0.1f, 0.1f, 0.1f}));

    // Handle 0: nothing is sent; every receive fails, L + 2 of them.
    link.timeouts.clear();
    link.incoming = {"***:4400"};
    // Handle 0 sends nothing and every receive fails, so the queued "***:4400" is never read; with
    // L = 3 that makes 3 + 2 = 5 receives.
    r = ex.QueryEDI(0, "ve?", 3, true, "ctx");
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Listen Timed out -- before a reply");
    EXPECT_EQ(link.timeouts.size(), 5u);
    EXPECT_TRUE(link.sent.empty());
    EXPECT_TRUE(ui.memos.empty());  // a timed-out exchange writes no memo line
}

// QueryEDI writes one memo per exchange, "Sent --> cmd  --  Reply --> first line". A
// bad-parameters reply (-2) is not a failure, but its reply text is empty because the only line
// before "*EC:" is taken as data.
TEST(CommandExchangeTest, QueryEDIAndBadParameters) {
    LogUi ui;
    ScriptedLink link;
    // The scripted link answers a sent command with the reads listed under its text.
    link.replies["ve?"] = {"V2.05\r\n", "***:4400\r\n"};
    link.replies["xx"] = {"data\r\n", "*EC:4401\r\n"};
    CommandExchange ex(ui, link.calls());
    EdiResult r = ex.QueryEDI(7, "ve?", 2, true, "ctx");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.reply, "V2.05");
    r = ex.QueryEDI(7, "xx", 2, true, "ctx");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.reply, "");
    EXPECT_EQ(ui.memos, (std::vector<std::string>{"Sent --> ve?  --  Reply --> V2.05", "Sent --> xx  --  Reply --> "}));
    EXPECT_EQ(link.sent, (std::vector<std::string>{"ve?", "xx"}));
}

// An "*ER:" reply to a checked query sends "el?" and then "ec" and reads both replies, whether
// errors are ignored or not; the flag only decides whether the result counts as failed.
TEST(CommandExchangeTest, ErrorReportWithErrorsHonouredOrIgnored) {
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignored" : "honoured");
        LogUi ui;
        ScriptedLink link;
        link.replies["mv"] = {"*ER:4453\r\n"};
        link.replies["el?"] = {"4453\r\n", "4401\r\n", "***:4400\r\n"};
        // The empty read in front of the "ec" reply checks that the report loop skips it rather
        // than ending on it.
        link.replies["ec"] = {"", "***:4400\r\n"};  // linkcore hands out no empty line
        CommandExchange ex(ui, link.calls());
        ex.ignoreVireo4Errors = ignore;
        EdiResult r = ex.QueryEDI(7, "mv", 2, true, "Error moving");
        // "el?" and "ec" go out and are read either way.
        EXPECT_EQ(link.sent, (std::vector<std::string>{"mv", "el?", "ec"}));
        // Every scripted read has been consumed, so the report read each reply up to its
        // terminator.
        EXPECT_TRUE(link.incoming.empty());
        EXPECT_EQ(r.code, -1);
        EXPECT_EQ(r.reply, "");
        EXPECT_EQ(r.failed, !ignore);
        if (!ignore) {
            // The report joins the context, the command and the raw reads of the "el?" reply, with
            // their CR LF and terminator line kept.
            EXPECT_EQ(r.error,
                      "Error moving -- \nCommand Sent -- mv\nErrors Reported -- \n\n4453\r\n4401\r\n***:4400\r\n");
        }

        // Without the check nothing more is sent.
        link.sent.clear();
        // With the check off, an "*ER:" reply neither sends the report commands nor fails.
        r = ex.QueryEDI(7, "mv", 2, false, "Error moving");
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(link.sent, std::vector<std::string>{"mv"});

        // The list form has no context line; with errors ignored it shows
        // the reply; the checked send then holds the reply to "ec".
        link.sent.clear();
        std::vector<std::string> lines;
        // The list form builds the same report but with no context line, so its text starts at
        // "Command Sent".
        r = ex.QueryEDIList(7, "mv", lines, 2);
        EXPECT_EQ(r.failed, !ignore);
        if (!ignore) {
            EXPECT_EQ(r.error.rfind("Command Sent -- mv\n", 0), 0u);
        }
        // The checked send also runs the report; when errors are ignored its memo shows the reply
        // to "ec", the last command read.
        r = ex.SendEDICommandChecked(7, "mv", 2);
        EXPECT_EQ(r.failed, !ignore);
        if (ignore) {
            EXPECT_EQ(ui.memos.back(), "Sent --> mv  --  Reply --> ***:4400");
        }
        // Six sends: "mv", "el?" and "ec" for each of the two calls.
        EXPECT_EQ(link.sent.size(), 6u);
    }
}

// OpenEDIWithRetry tries five opens; when all fail it returns 0 and logs one error line chosen by
// kind. Kinds 4 and 1 name the real-time system port, 3 and 0 the cycler port, and 5 logs nothing.
TEST(CommandExchangeTest, FiveFailedOpensLogOneLine) {
    struct Row {
        int kind;
        const char* line;
    };
    for (const Row& row : {Row{4, "Error|Unable to open Real Time System comm port"},
                           Row{1, "Error|Unable to open Real Time System comm port"},
                           Row{3, "Error|Unable to open cycler comm port"}, Row{0, "Error|Unable to open cycler comm port"},
                           Row{5, nullptr}}) {
        LogUi ui;
        ScriptedLink link;
        CommandExchange ex(ui, link.calls());
        EXPECT_EQ(ex.OpenEDIWithRetry(row.kind, 0), 0);
        EXPECT_EQ(link.opens, 5);
        if (row.line) {
            EXPECT_EQ(ui.logs, std::vector<std::string>{row.line});
        } else {
            EXPECT_TRUE(ui.logs.empty());
        }
    }
}

// An instance that is not a whole number stops before any open is tried. The same text goes to a
// message box with an empty caption and to the log under "Error", with the device number shown as
// 0.
TEST(CommandExchangeTest, ConnectionStringThatIsNotANumber) {
    LogUi ui;
    ScriptedLink link;
    CommandExchange ex(ui, link.calls());
    EXPECT_EQ(ex.OpenConnectionString("KV,HARWICK_BM_USB,x1"), 0);
    EXPECT_EQ(link.opens, 0);
    const std::string text =
        "Unable to open a connection using the Connection String --> KV,HARWICK_BM_USB,x1\n Device Configuration --> "
        "HARWICK_BM_USB Device Number --> 0";
    EXPECT_EQ(ui.boxes, std::vector<std::string>{"|" + text});
    EXPECT_EQ(ui.logs, std::vector<std::string>{"Error|" + text});
}

// ---- the library against the simulated board ----

class CommandExchangeBoardTest : public kvtest::TempDirTest {
protected:
    // A simulated board is served at a USB device file in the temp dir; startUsb returns 0 on
    // success, and each test opens the board through that file.
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        board_ = std::make_unique<kvsim::ScanBoard>(0x4400);
        server_ = std::make_unique<kvsim::ScanBoardServer>(*board_);
        ASSERT_EQ(server_->startUsb(file("board0")), 0u);
    }
    // The server was built on `*board_`, so it is stopped before the board it refers to is
    // destroyed.
    void TearDown() override {
        server_.reset();
        board_.reset();
        kvtest::TempDirTest::TearDown();
    }
    std::unique_ptr<kvsim::ScanBoard> board_;
    std::unique_ptr<kvsim::ScanBoardServer> server_;
};

// Instance 0 of the connection string opens the served board. The handle is stored on the
// exchange, so the later calls need no handle argument.
TEST_F(CommandExchangeBoardTest, KindFourThroughLinkcore) {
    LogUi ui;
    CommandExchange ex(ui);
    ex.setHandle(ex.OpenConnectionString("KV,HARWICK_BM_USB,0"));
    ASSERT_NE(ex.handle(), 0);
    EXPECT_EQ(ui.logs, std::vector<std::string>{"Message|Opening port using Connection String KV,HARWICK_BM_USB,0"});
    EdiResult r = ex.QueryEDI("ve?", 2, true, "Error Querying firmware version - current");
    EXPECT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.reply, "V2.05");
    r = ex.SendEDICommandChecked("ec", 2);
    EXPECT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.code, 0);

    // An "*ER:" to a chosen command runs the report on the board's error list.
    board_->applyControlText("code xm 4453\n");
    r = ex.SendEDICommandChecked("xm", 4);
    EXPECT_TRUE(r.failed);
    EXPECT_NE(r.error.find("Command Sent -- xm\nErrors Reported -- \n\n"), std::string::npos);
    EXPECT_EQ(board_->commands().back(), "ec");
    // CloseEDIHandle returns 0, which is stored back as the closed handle.
    ex.setHandle(ex.CloseEDIHandle(ex.handle()));
    EXPECT_EQ(ex.handle(), 0);
}

// With no stored connection string, the default is stored and opened, so the query through it
// works.
TEST_F(CommandExchangeBoardTest, ReopenFromTheRegistry) {
    LogUi ui;
    CommandExchange ex(ui);
    ex.ReopenRegistryConnection("SOFTWARE\\Test\\dspflash");  // the default string is stored and used
    ASSERT_NE(ex.handle(), 0);
    EXPECT_EQ(ex.QueryEDI("ve?", 2, true, "").reply, "V2.05");

    kvplat::RegKey key;
    ASSERT_TRUE(key.open(kvplat::RegRoot::LocalMachine, "SOFTWARE\\Test\\dspflash\\Communications"));
    ASSERT_TRUE(key.writeString("Vireo4SerialNumber", "SN42"));
    int chosen = 0;
    // The stored serial "SN42" matches "sn42", so the serial test ignores case; the connection
    // stays and the chooser callback is not run. The mismatch "other" runs it once.
    ex.EnsureInstrumentConnection("SOFTWARE\\Test\\dspflash", "sn42", [&] { ++chosen; });
    EXPECT_EQ(chosen, 0);
    EXPECT_NE(ex.handle(), 0);
    ex.EnsureInstrumentConnection("SOFTWARE\\Test\\dspflash", "other", [&] { ++chosen; });
    EXPECT_EQ(chosen, 1);
    ex.setHandle(ex.CloseEDIHandle(ex.handle()));
}
