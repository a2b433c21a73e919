/*
 * Drives the small Qt dialogs offscreen. The fixture installs InputBoxDialogs as the input-box
 * seam, so InputBox and kvui::inputBox open a DialogInputBox. A callback given to the fake UI
 * reads that box, fills it and presses a button. The document message dialog is checked for its
 * button count, layout, results and text loaded from a file. The notify box is checked for grabs,
 * placement and its lines of text, which are counted by scanning grabbed images row by row for
 * dark pixels.
 */
#include "gui/kit/DialogInputBox.h"
#include "gui/kit/DocumentMsgDlg.h"
#include "gui/kit/NotifyBox.h"

#include "testkit/TempDir.h"
#include "ui/qt/ControlId.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <string>
#include <vector>

using kvui::testing::grabPng;

namespace {

// The fake passes the open dialog untyped. Casting through QDialog lets dynamic_cast give null for
// any other dialog.
DialogInputBox* inputBoxOf(void* dialog) { return dynamic_cast<DialogInputBox*>(static_cast<QDialog*>(dialog)); }

// The bands of rows that hold text-coloured pixels (the lines of text shown).
int textBands(const QImage& img) {
    int bands = 0;
    bool inside = false;
    for (int y = 0; y < img.height(); ++y) {
        const bool ink = kvui::testing::countColour(img, Qt::black, 90, QRect(0, y, img.width(), 1)) > 0;
        // A row counts as ink when any pixel is within 90 of black. A band starts at each ink row
        // that follows a row without ink.
        if (ink && !inside) ++bands;
        inside = ink;
    }
    return bands;
}

}  // namespace

class SmallDialogsTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        // Each test starts from the Qt boxes, so the input calls below open a real DialogInputBox.
        kvui::setInputBoxes(std::make_shared<InputBoxDialogs>());
    }
};

TEST_F(SmallDialogsTest, InputBoxAnswers) {
    struct Case {
        const char* name;
        int maxLength;
        std::string typed;
        int button;  // the button pressed
        std::string answer;
    };
    // 40000 characters shows that a maxLength of 0 puts no cap on the edit.
    const std::string longText(40000, 'n');
    const std::vector<Case> cases = {
        {"OK", 32, "Operator 2", DialogInputBox::IDC_OK, "Operator 2"},
        {"cancel after typing", 32, "Operator 2", DialogInputBox::IDC_CANCEL, ""},
        {"limit 8", 8, "Operator 12", DialogInputBox::IDC_OK, "Operator"},
        {"limit 0 does not limit", 0, longText, DialogInputBox::IDC_OK, longText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shownPrompt, shownTitle, shownText;
        // The callback records what the box shows, then replaces the text and clicks the chosen
        // button. Cancel gives an empty answer even after typing, and the limit of 8 cuts
        // "Operator 12" to "Operator".
        fake.ui->answerDialog(c.button == DialogInputBox::IDC_OK ? kvui::DialogAccepted : kvui::DialogRejected,
                              [&](void* d) {
                                  DialogInputBox* box = inputBoxOf(d);
                                  // ASSERT_NE inside the lambda only leaves the lambda. The checks
                                  // after InputBox still run.
                                  ASSERT_NE(box, nullptr);
                                  shownPrompt = box->control<QLabel>(DialogInputBox::IDC_PROMPT)->text();
                                  shownTitle = box->windowTitle();
                                  auto* edit = box->control<QLineEdit>(DialogInputBox::IDC_EDIT);
                                  shownText = edit->text();
                                  edit->setText(QString::fromStdString(c.typed));
                                  box->control<QPushButton>(c.button)->click();
                              });
        EXPECT_EQ(InputBox("New user name:", "Add User", "user", nullptr, c.maxLength), c.answer);
        EXPECT_EQ(shownPrompt, "New user name:");
        EXPECT_EQ(shownTitle, "Add User");
        EXPECT_EQ(shownText, "user");
    }
    // The seam's own call reaches the same box.
    fake.ui->answerDialog(kvui::DialogAccepted, [](void* d) { inputBoxOf(d)->control<QPushButton>(1359)->click(); });
    const kvui::InputAnswer a = kvui::inputBox("Units", "Quantity unit:", "ng");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "ng");
}

TEST_F(SmallDialogsTest, InputBoxIsInstalledOnlyOverTheQtSeams) {
    // Only the name "qt" installs. An unknown name and null both return false. The seam is set to
    // the fake first, so the cast check shows that the install replaced it.
    EXPECT_FALSE(InstallInputBoxDialogs("scripted"));
    EXPECT_FALSE(InstallInputBoxDialogs(nullptr));
    kvui::setInputBoxes(fake.ui);
    EXPECT_TRUE(InstallInputBoxDialogs("qt"));
    EXPECT_NE(dynamic_cast<InputBoxDialogs*>(kvui::seams().inputBoxes.get()), nullptr);
}

TEST_F(SmallDialogsTest, DocumentDialogButtons) {
    // Three labels are passed but only two buttons count. The third keeps its label while hidden
    // and disabled, and the null second label shows as an empty caption.
    CDocumentMsgDlg d(nullptr, "Run complete.", "Retry", nullptr, "Abort");
    EXPECT_EQ(d.GetButtonCount(), 2);
    d.Show();
    auto* b1 = d.control<QPushButton>(1216);
    auto* b2 = d.control<QPushButton>(1219);
    auto* b3 = d.control<QPushButton>(3);
    EXPECT_TRUE(b1->isVisible() && b1->isEnabled());
    EXPECT_TRUE(b2->isVisible() && b2->isEnabled());
    EXPECT_FALSE(b3->isVisible() || b3->isEnabled());
    EXPECT_EQ(b1->text(), "Retry");
    EXPECT_EQ(b2->text(), "");
    EXPECT_EQ(b3->text(), "Abort");
    // Two buttons of width w, 10 apart, centred: the first at (client - 2 (w + 10) + 10) / 2.
    const int w = b1->width();
    EXPECT_EQ(b1->x(), (d.width() - 2 * (w + 10) + 10) / 2);
    EXPECT_EQ(b2->x(), b1->x() + w + 10);
    EXPECT_EQ(b2->y(), b1->y());

    grabPng(&d, "buttons");
    b2->click();
    // A click stores that button's number as the result and hides the dialog. Showing the dialog
    // again resets the result to 0.
    EXPECT_EQ(d.GetResult(), 2);
    EXPECT_FALSE(d.isVisible());
    d.Show();
    EXPECT_EQ(d.GetResult(), 0);

    // Three buttons after the window exists; labels are cut to 64 characters.
    d.SetButtonCount(3);
    // Label index 1 is the second button: labels count from 0 while results count from 1.
    d.SetButtonLabel(1, std::string(70, 'x'));
    EXPECT_TRUE(b3->isVisible() && b3->isEnabled());
    EXPECT_EQ(b2->text().size(), 64);
    // Adding the third button re-centres the row, keeping the same width w.
    EXPECT_EQ(b1->x(), (d.width() - 3 * (w + 10) + 10) / 2);
    b3->click();
    EXPECT_EQ(d.GetResult(), 3);
}

TEST_F(SmallDialogsTest, LogFileShowsWithItsLastLineInView) {
    std::string lf, crlf;
    for (int i = 1; i <= 80; ++i) {
        lf += "12:00:" + std::to_string(i) + " event " + std::to_string(i) + "\n";
        crlf += "12:00:" + std::to_string(i) + " event " + std::to_string(i) + "\r\n";
    }
    kvtest::writeFile(file("lf.log"), lf);
    kvtest::writeFile(file("crlf.log"), crlf);
    for (const char* name : {"lf.log", "crlf.log"}) {
        SCOPED_TRACE(name);
        CDocumentMsgDlg d(nullptr, "", "OK");
        // Binary mode hands SetTextFromFile the bytes as written.
        FILE* f = std::fopen(file(name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        d.SetTextFromFile(f);
        std::fclose(f);
        // The LF file and the CRLF file both come back with CRLF breaks, so loading converts bare
        // LF.
        EXPECT_EQ(d.GetText(), crlf);
        d.SetTitle("Message Log");
        d.Show();
        EXPECT_EQ(d.windowTitle(), "Message Log");
        auto* edit = d.control<QPlainTextEdit>(CDocumentMsgDlg::IDC_TEXT);
        EXPECT_EQ(edit->document()->blockCount(), 81);  // 80 lines and the empty one after the last break
        EXPECT_EQ(edit->document()->findBlockByNumber(79).text(), "12:00:80 event 80");
        QScrollBar* bar = edit->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        // The view opens scrolled to its maximum, leaving the last line in sight.
        EXPECT_EQ(bar->value(), bar->maximum());
        grabPng(&d, name);
    }
}

TEST_F(SmallDialogsTest, NotifyBoxLinesPlaceAndGrab) {
    QWidget owner;
    // The owner is shown, so its frame geometry is real for the centring check.
    owner.setGeometry(100, 80, 600, 400);
    owner.show();
    struct Case {
        const char* name;
        std::string message;
        std::string title;
        int bands;
    };
    const std::vector<Case> cases = {
        {"two-lines", "Reading the plate\nPlease wait", "", 2},
        {"long-line", std::string(60, 'W') + " not wrapped", "Status", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NotifyBox box;
        box.SetOwner(&owner);
        box.SetMessage(c.message);
        box.SetTitle(c.title);
        box.Show();
        EXPECT_TRUE(box.IsShown());
        EXPECT_TRUE(box.isVisible());
        EXPECT_EQ(QWidget::mouseGrabber(), &box);
        EXPECT_EQ(QWidget::keyboardGrabber(), &box);
        EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
        // A title bar appears only when the title is non-empty.
        EXPECT_EQ(bool(box.windowFlags() & Qt::WindowTitleHint), !c.title.empty());
        // Centred on the owner.
        const QRect o = owner.frameGeometry(), b = box.frameGeometry();
        EXPECT_EQ(b.topLeft(), QPoint(o.x() + (o.width() - b.width()) / 2, o.y() + (o.height() - b.height()) / 2));
        QImage img;
        grabPng(&box, c.name, &img);
        // The 60-W line still makes one band, which shows that the box does not wrap it.
        EXPECT_EQ(textBands(img), c.bands);
        const QFontMetrics fm(box.font());
        // The height fits the text rows exactly: at least one line height per band plus a margin
        // top and bottom, but less than one more line.
        EXPECT_GE(box.height(), c.bands * fm.height() + 2 * NotifyBox::kMargin);
        EXPECT_LT(box.height(), (c.bands + 1) * fm.height() + 2 * NotifyBox::kMargin);
        if (c.bands == 1) {
            // The whole line on one row, margins on both sides.
            EXPECT_GE(box.width(), fm.horizontalAdvance(QString::fromStdString(c.message)) + 2 * NotifyBox::kMargin);
        }
        box.Hide();
        EXPECT_FALSE(box.isVisible());
        // Hide releases both the mouse grab and the keyboard grab that Show took.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    }
    // Without an owner, centred on the work area (the fake screen: 1024 x 728).
    NotifyBox lone;
    lone.SetMessage("Exchanging information with the instrument");
    lone.Show();
    const QRect b = lone.frameGeometry();
    EXPECT_EQ(b.topLeft(), QPoint((1024 - b.width()) / 2, (728 - b.height()) / 2));
}
