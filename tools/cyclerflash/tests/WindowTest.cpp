// The windows offscreen, against simulated boards started by the test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "tools/cyclerflash/qt/FlashWindows.h"
#include "tools/cyclerflash/tests/FlashRig.h"
#include "ui/testing/LayoutWalker.h"
#include "ui/testing/Offscreen.h"

namespace kvcf::test {
namespace {

using WindowLines = std::vector<std::string>;

// Real Qt windows offscreen: SetUp places linkcore in the test folder and starts an empty set of
// simulated boards. TearDown destroys the boards before unsetting KV_APP_DIR and running the
// offscreen teardown.
class Windows : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        ASSERT_TRUE(placeLinkcore(dir()));
        boards = std::make_unique<kvsim::SimFlashBoards>();
    }
    void TearDown() override {
        boards.reset();
        unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }
    // A null version keeps the default identification, so the board reports boot mode. Each
    // board's file is named from the current count, so its index matches the order of adding.
    bool addBoard(const char* version) {
        kvsim::SimFlashBoardOptions o;
        if (version) o.identification = std::string("KV Research,HXC-BVN-510,K1234,") + version;
        return boards->add(file("tessel" + std::to_string(boards->count())), o);
    }
    template <class T>
    static T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // The lines board `i` received since the last call, once `expected`
    // of them are there (a write completes before the board has read it).
    WindowLines fresh(int i, size_t expected = 0) {
        // Waits up to 10 s for at least `expected` new lines. seen_ counts the lines of each
        // board, 0 to 3, already handed out; with `expected` 0 it returns at once with whatever is
        // new.
        kvui::testing::waitFor([&] { return boards->transcript(i).size() >= seen_[i] + expected; }, 10000);
        WindowLines all = boards->transcript(i);
        WindowLines out(all.begin() + static_cast<long>(seen_[i]), all.end());
        seen_[i] = all.size();
        return out;
    }
    static WindowLines listLines(QWidget* w) {
        WindowLines out;
        auto* l = w->findChild<QListWidget*>("lstrcv");
        for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
        return out;
    }

    std::unique_ptr<kvsim::SimFlashBoards> boards;
    // -1 until the window reports an exit code through its callback.
    int ended = -1;
    size_t seen_[4] = {0, 0, 0, 0};
};

TEST_F(Windows, DiscoveryThenUpdateThenEndByItself) {
    ASSERT_TRUE(addBoard("3.3F"));
    ASSERT_TRUE(addBoard("3.3G"));
    ASSERT_TRUE(addBoard(nullptr));  // boot mode
    writeAllPageFiles();
    Form1 form([this](int code) { ended = code; });
    form.show();
    form.load();
    // The label shows LF line ends, where the core's lblIDN in UpdateTest holds CR LF.
    EXPECT_EQ(child<QLabel>(&form, "lblIDN")->text().toStdString(),
              "Device  0 : K1234 3.3F --> 3.3G\nDevice  1 : K1234 N/A\nDevice  2 : A0000 BOOT Mode\n");
    QPushButton* update = child<QPushButton>(&form, "cmdFilePath");
    EXPECT_TRUE(update->isVisible());
    EXPECT_EQ(update->toolTip().toStdString(), "Click to start update process..");
    EXPECT_EQ(form.core().BoardTable[1].handle, 0);
    // An image of the window and a layout check, both taken in the discovery state.
    EXPECT_FALSE(kvui::testing::grabPng(&form, "discovery").empty());
    kvui::testing::checkLayout(&form, "discovery");

    update->click();
    EXPECT_EQ(child<QLabel>(&form, "Label7")->text().toStdString(), "Update has completed!");
    EXPECT_FALSE(update->isVisible());
    const WindowLines t0 = boards->transcript(0), t2 = boards->transcript(2);
    ASSERT_FALSE(t0.empty());
    // Index 0 is discovery's *IDN?.
    EXPECT_EQ(t0[1], "TESTMODE 4620");
    EXPECT_EQ(t0.back(), "RESET K,1234");
    EXPECT_EQ(t2.back(), "RESET A,0000");
    EXPECT_EQ(boards->board(0).version(), "3.3G");
    EXPECT_EQ(boards->transcript(1), WindowLines{"*IDN?"});

    EXPECT_EQ(ended, -1);
    fake.clock->advance(3000);
    // The timer fires through the event loop, so the test waits for it after moving the clock.
    EXPECT_TRUE(kvui::testing::waitFor([&] { return ended >= 0; }));
    EXPECT_EQ(ended, 0);
}

TEST_F(Windows, NoBoardHidesUpdateAndEnds) {
    Form1 form([this](int code) { ended = code; });
    form.show();
    form.load();
    EXPECT_FALSE(child<QPushButton>(&form, "cmdFilePath")->isVisible());
    EXPECT_EQ(child<QLabel>(&form, "lblIDN")->text().toStdString(), "");
    fake.clock->advance(2999);
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, -1);
    fake.clock->advance(1);
    EXPECT_TRUE(kvui::testing::waitFor([&] { return ended >= 0; }));
    EXPECT_EQ(ended, 0);
}

// A key press ends the program with 0 and never opens the main window, even once the 6000 ms pass.
// A splash left alone opens the main window at exactly 5000 ms and reports no exit code. The block
// destroys the first splash before the second is built.
TEST_F(Windows, SplashKeyEndsWithoutMainWindow) {
    bool main = false;
    {
        FrmSplash splash([&] { main = true; }, [&](int code) { ended = code; });
        splash.show();
        EXPECT_EQ(child<QLabel>(&splash, "lblVersion")->text().toStdString(), "Version 1.0.0");
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QCoreApplication::sendEvent(&splash, &key);
        fake.clock->advance(6000);
        QCoreApplication::processEvents();
        EXPECT_EQ(ended, 0);
        EXPECT_FALSE(main);
    }
    ended = -1;
    FrmSplash splash([&] { main = true; }, [&](int code) { ended = code; });
    splash.show();
    fake.clock->advance(4999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(main);
    fake.clock->advance(1);
    EXPECT_TRUE(kvui::testing::waitFor([&] { return main; }));
    EXPECT_EQ(ended, -1);
}

// Each step gives the new lines expected on each board and the fake sleep it causes. Typed
// commands open and close board 0, leaving hPrimaryLink at 0, while the buttons go to board 1's
// open link. The page file has an empty line that loading skips.
TEST_F(Windows, EngineeringPanelTraffic) {
    ASSERT_TRUE(addBoard("3.3G"));  // board 0: closed after discovery, free for the command box
    ASSERT_TRUE(addBoard("3.3F"));  // board 1: stays open, takes the broadcasts
    writePageFile("qenjump.0", std::string(kRecordA) + "\r\n\r\n" + kRecordEnd + "\r\n");
    Form1 form([this](int code) { ended = code; });
    form.show();
    form.load();
    form.showEngineering(true);
    EXPECT_TRUE(form.engineering()->isVisible());
    // Marks discovery's lines as seen, so each step compares only its own traffic.
    fresh(0);
    fresh(1);
    // Both helpers return actions to run later, in the step loop; the name and text pointers are
    // copied into them.
    auto click = [&](const char* name) { return [&form, name] { child<QPushButton>(&form, name)->click(); }; };
    auto type = [&](const char* text) {
        return [&form, text] {
            auto* box = child<QLineEdit>(&form, "Text1");
            box->setText(text);
            QMetaObject::invokeMethod(box, "returnPressed");
        };
    };
    const std::string page = "C:\\Program Files\\Lumetra Monitor 3\\Utils\\Tess\\QENJUMP.0";

    struct Step {
        const char* what;
        std::function<void()> act;
        WindowLines board0, board1;
        int64_t sleptMs;
    };
    const Step steps[] = {
        {"command box", type("FLASH?"), {"FLASH?"}, {}, 0},
        {"Initialize Flash", click("Command3"), {}, {"FLASHMASK 65280", "FLASH 0", "NUKE 31415, 27182"}, 10000},
        {"Flasmask", click("Command6_0"), {}, {"FLASHMASK 65280"}, 0},
        {"Flash 0", click("Command6_1"), {}, {"FLASH 0"}, 0},
        {"Nuke", click("Command6_2"), {}, {"NUKE 31415,27182"}, 0},
        {"Flash?", click("Command4"), {}, {"FLASH?"}, 0},
        {"Open Page", [&] {
             // The first input is cancelled, which brings "Please enter a page!!"; the second
             // gives the path.
             fake.ui->answerInput(false);
             fake.ui->answerInput(true, page);
             click("Command1")();
         }, {}, {}, 0},
        {"Send Page", click("cmdSendAPage"), {}, {"FLASH \"JUMP\",31415,27182,0", kRecordA, kRecordEnd}, 0},
        {"Send Page again", click("cmdSendAPage"), {}, {}, 0},
        {"CRLF", click("Command7"), {}, {}, 0},
    };
    for (const Step& s : steps) {
        // The difference gives just this step's fake sleeps, e.g. 10000 ms for Initialize Flash.
        const int64_t slept = fake.clock->sleptMs();
        s.act();
        EXPECT_EQ(fresh(0, s.board0.size()), s.board0) << s.what;
        EXPECT_EQ(fresh(1, s.board1.size()), s.board1) << s.what;
        EXPECT_EQ(fake.clock->sleptMs() - slept, s.sleptMs) << s.what;
        if (std::string(s.what) == "command box") {
            EXPECT_EQ(listLines(&form), (WindowLines{"Sent: ", "FLASH?", "Recvd: ", "FLASH IDLE"}));
            EXPECT_EQ(form.core().hPrimaryLink, 0);
            EXPECT_TRUE(child<QLineEdit>(&form, "Text1")->text().isEmpty());
        }
        if (std::string(s.what) == "Open Page") {
            const auto q = fake.ui->questions();
            ASSERT_GE(q.size(), 3u);
            EXPECT_EQ(q[q.size() - 3].text, "Enter full path to page file, ex C:\\qenjump.0 ");
            EXPECT_EQ(q[q.size() - 2].text, "Please enter a page!!");
            EXPECT_EQ(q[q.size() - 2].title, "Define Page");
            EXPECT_EQ(q.back().title, "Define Page");
            EXPECT_EQ(child<QLabel>(&form, "lblPage")->text().toStdString(), page);
        }
        if (std::string(s.what) == "Send Page again") {
            EXPECT_EQ(fake.ui->questions().back().text, "Port is already Open or work is in progress!!.");
        }
        if (std::string(s.what) == "CRLF") {
            EXPECT_EQ(listLines(&form), (WindowLines{"Sent: ", "\r\n", "RCVD: ", ""}));
        }
    }
    // After Stop a typed command opens and closes board 0 and sends nothing.
    form.core().link.closeEDI(form.core().hPrimaryLink);  // the link "Send Page" left open
    form.core().hPrimaryLink = 0;
    // Stop, then a typed command: board 0 gets nothing and no primary link stays open.
    child<QPushButton>(&form, "Command2")->click();
    type("FLASH 0")();
    EXPECT_EQ(fresh(0), WindowLines{});
    EXPECT_EQ(form.core().hPrimaryLink, 0);
    EXPECT_EQ(ended, -1);
}

}  // namespace
}  // namespace kvcf::test
