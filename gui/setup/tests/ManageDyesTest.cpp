// The global dyes and plate types dialog: opening in either mode, adding,
// removing, renaming, OK and Cancel, and its picture.
#include "gui/kit/GridCtrl.h"
#include "gui/setup/DlgManageDyes.h"
#include "testkit/TempDir.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class ManageDyesTest : public kvui::testing::OffscreenTest {
protected:
    // Points KV_APP_DIR at the test's temporary directory, keeping any earlier value, and writes
    // the dye and plate lists the dialog opens with, with CRLF line ends.
    void SetUp() override
    {
        OffscreenTest::SetUp();
        if (const char* v = std::getenv("KV_APP_DIR"))
            saved_ = v, hadValue_ = true;
        setenv("KV_APP_DIR", dir().c_str(), 1);
        kvtest::writeFile(file("defaultdyes.txt"), "FAM\r\nHEX\r\nROX\r\n");
        kvtest::writeFile(file("defaultplates.txt"), "white96\r\nclear96\r\n");
    }
    void TearDown() override
    {
        // Puts KV_APP_DIR back as it was, or removes it when it was unset, before the base
        // fixture's teardown.
        if (hadValue_)
            setenv("KV_APP_DIR", saved_.c_str(), 1);
        else
            unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }

    // The texts of column 0 of every grid row, top to bottom.
    static std::vector<std::string> shown(const DlgManageDyes& d)
    {
        std::vector<std::string> out;
        for (int r = 0; r < d.grid()->GetRowCount(); ++r)
            out.push_back(d.grid()->GetItemText(r, 0));
        return out;
    }
    static void click(DlgManageDyes& d, int id) { d.control<QPushButton>(id)->click(); }
    // Sends the grid the click notification for column 0 of that row, without any real mouse
    // event.
    static void clickRow(DlgManageDyes& d, int row)
    {
        GridNotify n;
        n.code = NM_CLICK;
        n.row = row;
        n.column = 0;
        d.grid()->onNotify(n);
    }
    // Only a key press, delivered at once through sendEvent; no release follows.
    static void key(QWidget* w, int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

private:
    std::string saved_;
    bool hadValue_ = false;
};

}  // namespace

TEST_F(ManageDyesTest, Cases)
{
    using Names = std::vector<std::string>;
    const Names dyes = {"FAM", "HEX", "ROX"};
    // Each case holds a label for failure output, the mode, the steps run while the dialog is
    // modal, and the expected cancelled flag and final names.
    const struct {
        const char* what;
        bool plateMode;
        std::function<void(DlgManageDyes&)> act;  // ends with OK or Cancel
        bool cancelled;
        Names names;
    } cases[] = {
        {"plate mode shows the plate types", true, [](DlgManageDyes& d) { click(d, DlgManageDyes::IDC_OK); }, false,
         {"white96", "clear96"}},
        {"OK without changes", false, [](DlgManageDyes& d) { click(d, DlgManageDyes::IDC_OK); }, false, dyes},
        {"Add, then Enter", false,
         [](DlgManageDyes& d) {
             click(d, DlgManageDyes::IDC_ADD);
             ASSERT_TRUE(d.grid()->IsEditing());
             key(d.grid()->CurrentEditor(), Qt::Key_Return);
             click(d, DlgManageDyes::IDC_OK);
         },
         false, {"FAM", "HEX", "ROX", "New Dye"}},
        {"Add in plate mode", true,
         [](DlgManageDyes& d) {
             click(d, DlgManageDyes::IDC_ADD);
             key(d.grid()->CurrentEditor(), Qt::Key_Return);
             click(d, DlgManageDyes::IDC_OK);
         },
         false, {"white96", "clear96", "New Plate"}},
        {"Remove with no row clicked", false,
         [](DlgManageDyes& d) {
             click(d, DlgManageDyes::IDC_REMOVE);
             click(d, DlgManageDyes::IDC_OK);
         },
         false, dyes},
        {"Remove after a click on the second row", false,
         [](DlgManageDyes& d) {
             clickRow(d, 1);
             click(d, DlgManageDyes::IDC_REMOVE);
             click(d, DlgManageDyes::IDC_REMOVE);  // no row is selected now
             click(d, DlgManageDyes::IDC_OK);
         },
         false, {"FAM", "ROX"}},
        {"a rename to another row's name", false,
         [](DlgManageDyes& d) {
             // Ending an edit of the third row directly with the first row's name; the expected
             // names show that the dialog keeps both.
             d.grid()->EndEdit(nullptr, 2, 0, "FAM", 13);
             click(d, DlgManageDyes::IDC_OK);
         },
         false, {"FAM", "HEX", "FAM"}},
        {"Cancel after changes", false,
         [](DlgManageDyes& d) {
             clickRow(d, 0);
             click(d, DlgManageDyes::IDC_REMOVE);
             // Cancel expects an empty names list: the removal made just before never reaches
             // `names`.
             click(d, DlgManageDyes::IDC_CANCEL);
         },
         true, {}},
    };
    // A fresh dialog for each case; answerDialog runs the lambda once DoModal opens it, so the
    // checks of title, opening rows and button labels see the dialog as first shown, before act
    // changes it.
    for (const auto& c : cases) {
        DlgManageDyes d;
        d.plateMode = c.plateMode;
        fake.ui->answerDialog(kvui::DialogAccepted, [&](void* p) {
            auto* dlg = static_cast<DlgManageDyes*>(static_cast<QDialog*>(p));
            EXPECT_EQ(dlg->windowTitle(), c.plateMode ? "Manage Global Plates" : "Manage Global Dyes") << c.what;
            const Names opened = c.plateMode ? Names{"white96", "clear96"} : dyes;
            EXPECT_EQ(shown(*dlg), opened) << c.what;
            EXPECT_EQ(dlg->control<QPushButton>(DlgManageDyes::IDC_ADD)->text(),
                      c.plateMode ? "Add Plate..." : "Add Dye...");
            EXPECT_EQ(dlg->control<QPushButton>(DlgManageDyes::IDC_REMOVE)->text(),
                      c.plateMode ? "Remove Plate" : "Remove Dye");
            c.act(*dlg);
        });
        d.DoModal();
        // cancelled and names are read only after DoModal has returned.
        EXPECT_EQ(d.cancelled, c.cancelled) << c.what;
        EXPECT_EQ(d.names, c.names) << c.what;
    }
    // The dialog writes nothing.
    EXPECT_EQ(kvtest::readFile(file("defaultdyes.txt")), "FAM\r\nHEX\r\nROX\r\n");
}

TEST_F(ManageDyesTest, SelectionColoursAndKeys)
{
    DlgManageDyes d;
    // InitDialog and show without DoModal, so the dialog stays open for direct clicks and keys.
    d.InitDialog();
    d.show();
    // The clicked row takes a blue background with white text; clicking another row turns it back
    // to white with black text, and only the row clicked last stays selected in rows.
    clickRow(d, 2);
    EXPECT_EQ(d.grid()->GetItemBkColour(2, 0), QColor(0, 0, 200));
    EXPECT_EQ(d.grid()->GetItemFgColour(2, 0), QColor(255, 255, 255));
    clickRow(d, 0);
    EXPECT_EQ(d.grid()->GetItemBkColour(2, 0), QColor(255, 255, 255));
    EXPECT_EQ(d.grid()->GetItemFgColour(2, 0), QColor(0, 0, 0));
    EXPECT_TRUE(d.rows[0].selected);
    EXPECT_FALSE(d.rows[2].selected);
    // Enter and Escape close nothing.
    key(&d, Qt::Key_Return);
    key(&d, Qt::Key_Escape);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.cancelled);
    // Saves a picture of the dialog in its final state.
    kvui::testing::grabPng(&d);
}
