// The wizard sheet: page changes by the pages' answers, the buttons offered,
// Cancel's question, messages from another thread and the modal run.
#include "gui/kit/WizardSheet.h"

#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <string>
#include <thread>
#include <vector>

namespace {

// A page that answers as told and records the calls it gets.
class ScriptedPage : public WizardPage {
public:
    ScriptedPage(int id, std::vector<std::string>* log) : WizardPage(id), log_(log) {}
    bool OnInitDialog() override {
        record("init");
        return WizardPage::OnInitDialog();
    }
    bool OnSetActive() override {
        record("active");
        if (agree) sheet()->SetWizardButtons(buttons);
        return agree;
    }
    bool OnQueryCancel() override {
        record("cancel");
        return letCancel;
    }
    int OnWizardNext() override {
        record("next");
        return next;
    }
    int OnWizardBack() override {
        record("back");
        return back;
    }
    bool OnWizardFinish() override {
        record("finish");
        return letFinish;
    }

    bool agree = true, letCancel = true, letFinish = true;
    int next = WizardSheet::kDefaultPage, back = WizardSheet::kDefaultPage;
    int buttons = WizardSheet::kBack | WizardSheet::kNext;

private:
    void record(const char* what) { log_->push_back(std::to_string(kvui::controlId(this)) + " " + what); }
    std::vector<std::string>* log_;
};

class WizardSheetTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        sheet = std::make_unique<WizardSheet>("Test Wizard");
        for (int id : {100, 101, 102, 103}) {
            pages.push_back(new ScriptedPage(id, &log));
            sheet->AddPage(pages.back());
        }
    }
    QPushButton* button(int id) { return sheet->control<QPushButton>(id); }

    std::vector<std::string> log;
    std::vector<ScriptedPage*> pages;
    std::unique_ptr<WizardSheet> sheet;
};

}  // namespace

TEST_F(WizardSheetTest, PagesFollowTheAnswers) {
    sheet->Start();
    EXPECT_EQ(log, (std::vector<std::string>{"100 init", "100 active"}));
    // Next: the following page; a page's jump; staying.
    sheet->PressNext();
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    pages[1]->next = 3;
    sheet->PressNext();
    EXPECT_EQ(sheet->GetActiveIndex(), 3);
    pages[3]->back = WizardSheet::kStayOnPage;
    sheet->PressBack();
    EXPECT_EQ(sheet->GetActiveIndex(), 3);
    pages[3]->back = 0;
    sheet->PressBack();
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    // A page that does not agree to be shown is not.
    pages[1]->agree = false;
    sheet->PressNext();
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    // Each page is initialised once, before it first shows.
    EXPECT_EQ(std::count(log.begin(), log.end(), "101 init"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "102 init"), 0);
}

TEST_F(WizardSheetTest, ButtonsOffered) {
    pages[0]->buttons = WizardSheet::kNext;
    sheet->show();
    sheet->Start();
    EXPECT_FALSE(button(WizardSheet::kIdBack)->isEnabled());
    EXPECT_TRUE(button(WizardSheet::kIdNext)->isEnabled());
    EXPECT_FALSE(button(WizardSheet::kIdFinish)->isVisible());
    // Back is not offered: pressing it does nothing.
    sheet->PressBack();
    EXPECT_EQ(std::count(log.begin(), log.end(), "100 back"), 0);
    // Finish takes Next's place.
    pages[1]->buttons = WizardSheet::kBack | WizardSheet::kFinish;
    button(WizardSheet::kIdNext)->click();
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    EXPECT_FALSE(button(WizardSheet::kIdNext)->isVisible());
    EXPECT_TRUE(button(WizardSheet::kIdFinish)->isVisible());
    EXPECT_TRUE(button(WizardSheet::kIdFinish)->isEnabled());
    sheet->PressNext();
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    sheet->SetWizardButtons(WizardSheet::kDisabledFinish);
    EXPECT_TRUE(button(WizardSheet::kIdFinish)->isVisible());
    EXPECT_FALSE(button(WizardSheet::kIdFinish)->isEnabled());
    // Finish refused keeps the sheet; agreed, it closes accepted.
    sheet->SetWizardButtons(WizardSheet::kFinish);
    pages[1]->letFinish = false;
    sheet->PressFinish();
    EXPECT_TRUE(sheet->isVisible());
    pages[1]->letFinish = true;
    sheet->PressFinish();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), kvui::DialogAccepted);
}

TEST_F(WizardSheetTest, CancelAsksThePage) {
    sheet->show();
    sheet->Start();
    pages[0]->letCancel = false;
    button(WizardSheet::kIdCancel)->click();
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();  // Esc or the close box
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(std::count(log.begin(), log.end(), "100 cancel"), 2);
    pages[0]->letCancel = true;
    sheet->PressCancel();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), kvui::DialogRejected);
}

// Another thread posts; the sheet changes on its own thread.
TEST_F(WizardSheetTest, MessagesFromAnotherThread) {
    sheet->Start();
    std::thread poster([this] {
        kvui::postMessage(sheet.get(), WizardSheet::kMsgSetWizardButtons, WizardSheet::kBack);
        kvui::postMessage(sheet.get(), WizardSheet::kMsgSetActivePage, 2);
    });
    poster.join();
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    ASSERT_TRUE(kvui::testing::waitFor([this] { return sheet->GetActiveIndex() == 2; }));
    // The page's own choice on showing came after the posted buttons.
    EXPECT_EQ(sheet->wizardButtons(), WizardSheet::kBack | WizardSheet::kNext);
}

TEST_F(WizardSheetTest, RemovingPagesAndTheModalRun) {
    sheet->RemovePage(0);
    EXPECT_EQ(sheet->GetPageCount(), 3);
    EXPECT_EQ(kvui::controlId(sheet->GetPage(0)), 101);
    EXPECT_EQ(sheet->GetPageIndex(pages[3]), 2);
    fake.ui->answerDialog(kvui::DialogRejected, {}, "Test Wizard");
    sheet->SetTitle("Test Wizard");
    EXPECT_EQ(sheet->DoModal(), kvui::DialogRejected);
    // The modal run started on the first page left.
    EXPECT_EQ(sheet->GetActivePage(), sheet->GetPage(0));
    EXPECT_EQ(log.back(), "101 active");
}
