// The starters of the script runner: "&Run Script" through the file dialog
// (and its failure path), Paste, the guard that puts the window back when an
// exception escapes a run, and plain lines through linkcore to a simulated
// instrument on a pseudo-terminal.
#include "tools/wiretalk/core/tests/ScriptHarness.h"

#include "sim/serialpeer/PtyPeer.h"

#include <stdexcept>
#include <thread>

using namespace wiretalk_test;
using wiretalk::TTerminalForm;
using Lines = std::vector<std::string>;

namespace {

const char* const kFilter =
    "Text Files (*.txt)|*.txt|Log Files (*.log)|*.log|KV Protocol File (*.prg)|*.prg|Vireo4 Calibration Files "
    "(*.clb)|*.clb|All Files (*.*)|*.*";

// The window as idle after a run.
void expectIdle(const TTerminalForm& f) {
    EXPECT_FALSE(f.ScriptRunning);
    EXPECT_FALSE(f.PauseButton.Visible);
    EXPECT_FALSE(f.CancelButton.Visible);
    EXPECT_TRUE(f.Application1.Enabled && f.Settings1.Enabled && f.Tools1.Enabled);
    EXPECT_FALSE(f.Terminal.ReadOnly);
    EXPECT_EQ(f.StatusPanels[2], "");
    EXPECT_EQ(f.CurrentRun, nullptr);
}

}  // namespace

class ScriptStarters : public ScriptTest {
protected:
    Lines messageBoxes() const {
        Lines out;
        for (const kvui::Question& q : fake_.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
};

TEST_F(ScriptStarters, RunScriptThroughTheDialog) {
    kvtest::writeFile(file("script.txt"), "A\r\n//WAIT 50\r\nB\r\n");
    fake_.ui->answerFile(file("script.txt"));
    Lines seen;
    pump_->begin({{20, [&](TTerminalForm& f) { seen.push_back(f.StatusPanels[1]); }}});
    form_->RunScript1Click();
    EXPECT_FALSE(pump_->stalled);
    EXPECT_EQ(link_.sent, (Lines{"A", "B"}));
    EXPECT_EQ(seen, Lines{"Running Script..."});
    EXPECT_EQ(form_->StatusPanels[1], "");
    ASSERT_EQ(fake_.ui->questions().size(), 1u);
    EXPECT_EQ(fake_.ui->questions()[0].kind, kvui::QuestionKind::Open);
    EXPECT_EQ(fake_.ui->questions()[0].details,
              std::string("filter=") + kFilter + ";index=1;folder=;name=;ext=.txt");
    EXPECT_EQ(logLines(log("Message")), (Lines{"wiretalk: Beginning Script from " + file("script.txt"),
                                               "wiretalk:  Finished Running Script"}));
    EXPECT_EQ(log("Error"), "");
    expectIdle(*form_);

    // Cancelled dialog, and no connection: nothing runs.
    fake_.ui->cancelFile();
    form_->RunScript1Click();
    form_->ConnectedClick();  // disconnects
    ASSERT_FALSE(form_->Connected.Checked);
    form_->RunScript1Click();
    EXPECT_EQ(fake_.ui->questions().size(), 2u);
    EXPECT_EQ(link_.sent, (Lines{"A", "B"}));
}

TEST_F(ScriptStarters, RunScriptFailurePaths) {
    // A file that cannot be opened.
    const std::string missing = file("missing.txt");
    fake_.ui->answerFile(missing);
    form_->RunScript1Click();
    Lines boxes = messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].find(missing), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[1], "Script [" + missing +
                            "] could not be opened.\nOr an unhandled exception was thrown within the script.");
    EXPECT_EQ(logLines(log("Error")), Lines{"wiretalk:  Could not run script"});
    EXPECT_EQ(log("Message"), "");
    EXPECT_EQ(form_->StatusPanels[1], "");
    expectIdle(*form_);

    // An exception thrown inside the run: the window is put back, but the
    // local echo and the pause stay as the script left them.
    clearLogs();
    kvtest::writeFile(file("s.txt"), "//ECHO OFF\r\n//DELAY 7\r\nA\r\nB\r\n");
    fake_.ui->answerFile(file("s.txt"));
    pump_->begin({{115, [](TTerminalForm& f) {
                       f.Button[0].Visible = true;
                       throw std::runtime_error("boom");
                   }}});
    form_->RunScript1Click();
    boxes = messageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[2], "boom");
    EXPECT_EQ(boxes[3], "Script [" + file("s.txt") +
                            "] could not be opened.\nOr an unhandled exception was thrown within the script.");
    EXPECT_EQ(logLines(log("Error")), Lines{"wiretalk:  Could not run script"});
    EXPECT_EQ(log("Message"), "");
    EXPECT_EQ(link_.sent, Lines{});
    EXPECT_FALSE(form_->EchoLocal.Checked);
    EXPECT_EQ(form_->LineDelay, 7);
    EXPECT_FALSE(form_->Button[0].Visible);
    EXPECT_EQ(form_->StatusPanels[1], "");
    expectIdle(*form_);
}

TEST_F(ScriptStarters, Paste) {
    kvui::setClipboardText("A\r\n//WAIT 20\r\nB\r\n");
    pump_->begin({});
    form_->Paste1Click();
    EXPECT_FALSE(pump_->stalled);
    EXPECT_EQ(link_.sent, (Lines{"A", "B"}));
    EXPECT_EQ(form_->ClipboardMemo.Lines, (Lines{"A", "//WAIT 20", "B"}));
    EXPECT_EQ(log("Message"), "");  // no log lines of its own
    EXPECT_EQ(form_->StatusPanels[1], "");
    expectIdle(*form_);

    // Ctrl+V in the terminal is the same command.
    kvui::setClipboardText("C");
    pump_->begin({});
    form_->PressKey(22);
    EXPECT_EQ(link_.sent, (Lines{"A", "B", "C"}));

    // A paste while a script runs is ignored: no second run, the script's
    // lines stay.
    kvui::setClipboardText("X\r\n");
    form_->ClipboardMemo.SetText("D\r\n//WAIT 300\r\nE\r\n");
    pump_->begin({{150, [](TTerminalForm& f) { f.Paste1Click(); }}});
    form_->RunScript();
    EXPECT_EQ(link_.sent, (Lines{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(form_->ClipboardMemo.Lines, (Lines{"D", "//WAIT 300", "E"}));

    // Without a connection the memo is only emptied.
    form_->ConnectedClick();
    ASSERT_FALSE(form_->Connected.Checked);
    form_->Paste1Click();
    EXPECT_TRUE(form_->ClipboardMemo.Lines.empty());
    EXPECT_EQ(link_.sent, (Lines{"A", "B", "C", "D", "E"}));
}

TEST_F(ScriptStarters, GuardEndsTheRunOnceWhenAnExceptionEscapes) {
    kvui::setClipboardText("//ECHO OFF\r\n//DELAY 7\r\nA\r\n");
    pump_->begin({{50, [](TTerminalForm& f) {
                       f.Plot.Visible = true;
                       throw std::runtime_error("boom");
                   }}});
    EXPECT_NO_THROW(form_->Paste1Click());
    // The end steps ran in full: the echo and the pause given back.
    EXPECT_TRUE(form_->EchoLocal.Checked);
    EXPECT_EQ(form_->LineDelay, 100);
    EXPECT_FALSE(form_->Plot.Visible);
    EXPECT_EQ(logLines(log("Error")), Lines{"wiretalk:  Could not run script"});
    expectIdle(*form_);
    // A connection lost before the exception is closed by the end steps.
    form_->IsConnected = true;
    kvui::setClipboardText("A\r\n");
    pump_->begin({{50, [](TTerminalForm& f) {
                       f.LinkHandle = 0;
                       f.CloseConnection();
                       throw std::runtime_error("boom");
                   }}});
    form_->Paste1Click();
    EXPECT_FALSE(form_->Connected.Checked);
    EXPECT_FALSE(form_->RunScript1.Enabled);
    EXPECT_FALSE(form_->ScriptRunning);
}

// Plain lines through linkcore to the simulated instrument on a
// pseudo-terminal, with a wait for its reply.
class ScriptOverSerial : public WiretalkTest {};

TEST_F(ScriptOverSerial, PlainLinesReachTheInstrument) {
    enableLogger();
    installLinkcore();
    kvsim::PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(peer.mapTo(1));
    peer.addReply("ID?", "KV Cycler 2.1\r\n");
    peer.start();

    TTerminalForm form;
    form.CommSettingsMemo.Lines = {"KV, SERIALM_9600_8N1, 1"};
    ASSERT_TRUE(form.OpenConnection()) << log("Error");
    ASSERT_TRUE(peer.waitForRequests(1));
    form.Terminal.Clear();
    form.EchoLocal.Checked = false;

    // The pump of this test also lets real time pass, for the pseudo-terminal.
    class SlowPump : public VirtualPump {
    public:
        using VirtualPump::VirtualPump;
        void processMessages() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            VirtualPump::processMessages();
        }
    };
    auto pump = std::make_shared<SlowPump>(form, *fake_.clock);
    kvui::setMessagePump(pump);
    form.ClipboardMemo.SetText("ID?\r\n//PAUSESCRIPTFORREPLY()\r\nSET 1,2\r\n");
    pump->begin({});
    form.RunScript();
    kvui::setMessagePump(nullptr);
    EXPECT_FALSE(pump->stalled);
    ASSERT_TRUE(peer.waitForRequests(3));
    EXPECT_EQ(peer.requests(), (Lines{"", "ID?", "SET 1,2"}));
    EXPECT_EQ(form.Terminal.Lines, Lines{"KV Cycler 2.1"});
    EXPECT_EQ(form.PendingReplies, 1);
    form.CloseConnection();
}
