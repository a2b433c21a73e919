/*
 * Tests the HTML export dialog and the print form. ReportDialogTest points KV_APP_DIR at the test
 * folder, fills a set grid and a well grid, and hands both to DlgHTMLExport before InitDialog, so
 * each test starts with both column lists built. fake.ui answers or cancels the file and print
 * questions the dialogs ask, and records each one. PrintFormTest writes a page with a bitmap
 * beside it, then checks that the picture loads, that printing yields a PDF, and that a cancelled
 * or failing print leaves nothing printed.
 */
#include "gui/kit/DialogPrintForm.h"
#include "gui/kit/DlgHTMLExport.h"
#include "gui/kit/GridCtrl.h"
#include "gui/kit/HtmlReport.h"

#include "ui/qt/ControlId.h"
#include "gui/kit/tests/KitLog.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class ReportDialogTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        // The expected fixed report path is built from dir(), the same folder set here.
        setenv("KV_APP_DIR", dir().c_str(), 1);
        sets = std::make_unique<GridCtrl>();
        wells = std::make_unique<GridCtrl>();
        fill(*sets, {{"Set", "Dye", "Ct"}, {"Std 1", "FAM", "21.5"}, {"<50 copies", "ROX", "%"}});
        fill(*wells, {{"Well", "Dye"}, {"A1", "FAM"}, {"B1", "ROX"}});
        dialog = std::make_unique<DlgHTMLExport>();
        // SetTables takes the well grid first and the set grid second.
        dialog->SetTables(wells.get(), sets.get());
        dialog->InitDialog();
    }
    void TearDown() override {
        // The dialog goes first, while the grids it was handed still exist and before the
        // fixture's own teardown runs.
        dialog.reset();
        unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }
    static void fill(GridCtrl& g, const std::vector<std::vector<std::string>>& rows) {
        g.SetRowCount(int(rows.size()));
        g.SetColumnCount(int(rows[0].size()));
        // The single fixed row is the one whose cells the dialog lists as headings.
        g.SetFixedRowCount(1);
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) g.SetItemText(int(r), int(c), rows[r][c]);
    }
    // The tests use id 1606 for the set list and 1607 for the well list, as the header texts
    // checked below confirm.
    QTreeWidget* list(int id) const { return kvui::findControl<QTreeWidget>(dialog.get(), id); }
    void clickPrint() { kvui::findControl<QPushButton>(dialog.get(), 1608)->click(); }
    std::string reportPath() const { return dir() + "/data/LM_HTML_REPORT/index.html"; }

    std::unique_ptr<GridCtrl> sets, wells;
    std::unique_ptr<DlgHTMLExport> dialog;
};

TEST_F(ReportDialogTest, ListsTheHeadingsOfBothTablesTicked) {
    QTreeWidget* setList = list(1606);
    QTreeWidget* wellList = list(1607);
    ASSERT_NE(setList, nullptr);
    ASSERT_NE(wellList, nullptr);
    EXPECT_EQ(setList->headerItem()->text(0), "Set Columns");
    EXPECT_EQ(wellList->headerItem()->text(0), "Well Columns");
    ASSERT_EQ(setList->topLevelItemCount(), 3);
    ASSERT_EQ(wellList->topLevelItemCount(), 2);
    const char* headings[] = {"Set", "Dye", "Ct"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(setList->topLevelItem(i)->text(0), headings[i]);
        EXPECT_EQ(setList->topLevelItem(i)->checkState(0), Qt::Checked);
    }
    EXPECT_EQ(wellList->topLevelItem(1)->text(0), "Dye");
    dialog->show();
    kvui::testing::grabPng(dialog.get());
}

TEST_F(ReportDialogTest, PrintWritesTheFixedReportFile) {
    // Unticking the third set heading drops Ct from every set row of the written page.
    list(1606)->topLevelItem(2)->setCheckState(0, Qt::Unchecked);  // no Ct column
    clickPrint();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(dialog->PrintFlag());
    EXPECT_EQ(dialog->OutputPath(), reportPath());
    const std::string expected =
        "<html><body>\r\n<table width=100% border=\"1\" rules=all>\r\n"
        "<tr align=\"center\"><td>Set</td><td>Dye</td></tr>\r\n"
        "<tr align=\"center\"><td>Std 1</td><td>FAM</td></tr>\r\n"
        "<tr align=\"center\"><td>&lt;50 copies</td><td>ROX</td></tr>\r\n"
        "</table>\r\n<br><br><table width=100% border=\"1\" rules=all>\n"
        "<tr align=\"center\"><td>Well</td><td>Dye</td></tr>\r\n"
        "<tr align=\"center\"><td>A1</td><td>FAM</td></tr>\r\n"
        "<tr align=\"center\"><td>B1</td><td>ROX</td></tr>\r\n"
        "</table>\r\n</body></html>\r\n";
    EXPECT_EQ(kvtest::readFile(reportPath()), expected);
}

TEST_F(ReportDialogTest, PrintToFileAsksWhereAndCancelKeepsTheDialog) {
    kvui::findControl<QCheckBox>(dialog.get(), 1124)->setChecked(true);
    // The cancel answer is queued before the click, because the file question is asked during the
    // click.
    fake.ui->cancelFile();
    clickPrint();
    // With the file question cancelled, the dialog stays open and the fixed report is not written
    // either.
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(exists(reportPath()));
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    const kvui::Question q = fake.ui->questions()[0];
    EXPECT_EQ(q.kind, kvui::QuestionKind::Save);
    EXPECT_EQ(q.title, "Save a Property Tree File");
    EXPECT_NE(q.details.find("filter=HTML Files (*.HTML)|*.html|All Files (*.*)|*.*||"), std::string::npos) << q.details;
    EXPECT_NE(q.details.find("ext=html"), std::string::npos) << q.details;

    dialog->SetDyeFilter("FAM");
    fake.ui->answerFile(dir() + "/mine");
    clickPrint();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->PrintFlag());
    // The answer had no extension, and .html was added, matching the ext=html detail of the
    // question.
    EXPECT_EQ(dialog->OutputPath(), dir() + "/mine.html");
    const std::string page = kvtest::readFile(dir() + "/mine.html");
    EXPECT_NE(page.find("<td>Std 1</td>"), std::string::npos);
    EXPECT_EQ(page.find("ROX"), std::string::npos);  // the filter drops the ROX rows
    // Writing to a chosen file leaves the fixed report path untouched.
    EXPECT_FALSE(exists(reportPath()));
}

TEST_F(ReportDialogTest, AReportThatCannotBeWrittenIsReported) {
    // A plain file named data blocks the report folder from being made, and the failure reaches
    // the user as exactly one question.
    kvtest::writeFile(dir() + "/data", "a file where the folder should be");
    clickPrint();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(fake.ui->questions().size(), 1u);
    EXPECT_EQ(fake.ui->questions()[0].text, "Unable to open file to create HTML report");
}

class PrintFormTest : public kvui::testing::OffscreenTest {
protected:
    // index.html with a 4 x 3 blue bitmap beside it.
    std::string writePage() {
        const std::string folder = dir() + "/report";
        ::mkdir(folder.c_str(), 0700);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(QColor(0, 0, 255));
        EXPECT_TRUE(picture.save(QString::fromStdString(folder + "/plate.bmp"), "BMP"));
        kvtest::writeFile(folder + "/index.html",
                          "<html><body>\r\n<h1>Quantitation</h1><img src=\"plate.bmp\">\r\n"
                          "<table><tr><td>A1</td></tr></table>\r\n</body></html>\r\n");
        return folder + "/index.html";
    }
};

TEST_F(PrintFormTest, PrintsThePageWithItsPictureIntoAPdf) {
    const std::string page = writePage();
    const std::unique_ptr<QTextDocument> doc = DialogPrintForm::loadPage(page);
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->resource(QTextDocument::ImageResource, QUrl("plate.bmp")).isNull());

    DialogPrintForm form;
    form.SetDocument(page);
    fake.ui->answerPrint(dir() + "/out.pdf");
    form.show();
    // The print happens some time after show, so the test waits until it is no longer pending and
    // the print question has been asked.
    ASSERT_TRUE(kvui::testing::waitFor([&] { return !form.printPending() && fake.ui->questions().size() == 1; }));
    EXPECT_TRUE(form.printed());
    const kvui::Question q = fake.ui->questions()[0];
    EXPECT_EQ(q.kind, kvui::QuestionKind::Print);
    EXPECT_EQ(q.text, page);
    const std::string pdf = kvtest::readFile(dir() + "/out.pdf");
    ASSERT_GT(pdf.size(), 100u);
    EXPECT_EQ(pdf.substr(0, 4), "%PDF");
    EXPECT_NE(pdf.find("/Count 1"), std::string::npos);        // one page
    EXPECT_NE(pdf.find("/Subtype /Image"), std::string::npos);  // the picture came along
    kvui::testing::grabPng(&form);
}

TEST_F(PrintFormTest, CancelPrintsNothingAndAFailedStartIsLogged) {
    const std::string page = writePage();
    DialogPrintForm form;
    form.SetDocument(page);
    form.Navigate();
    fake.ui->cancelPrint();
    // Navigate and then OnDownloadComplete drive the print step directly. The cancelled answer
    // leaves printed false and writes no file.
    form.OnDownloadComplete();
    EXPECT_FALSE(form.printed());
    EXPECT_FALSE(exists(dir() + "/out.pdf"));
    // Only once: the print is no longer pending.
    form.OnDownloadComplete();
    // The second call asks nothing more, so the count of questions stays at 1.
    EXPECT_EQ(fake.ui->questions().size(), 1u);

    kvguitest::KitLog log(dir());
    log.lines();
    form.Navigate();
    // A target folder that does not exist makes the print fail, and the failure is logged with the
    // page path.
    fake.ui->answerPrint(dir() + "/no/such/folder/out.pdf");
    form.OnDownloadComplete();
    EXPECT_FALSE(form.printed());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"DialogPrintForm: print on " + page + " failed."});
}

}  // namespace
