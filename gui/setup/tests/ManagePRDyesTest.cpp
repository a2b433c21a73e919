// The data-file dyes dialog on a test installation: which calibrations are
// offered, importing, removing, OK and Cancel, and its picture.
#include "core/DyeCalibration.h"
#include "gui/setup/CFrmPlateCore.h"
#include "gui/setup/DlgManagePRDyes.h"
#include "gui/app/WorkFolders.h"
#include "sim/runrig/AppTree.h"
#include "testkit/TempDir.h"
#include "gui/documents/tests/Questions.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Dlg = DlgManagePRDyes;

// Builds an in-memory calibration for one dye and plate type; the size 96 by 2 matches the 8 x 12,
// 2-colour geometry that the fitting models and the dialog's machine use below.
DyeCalibration calibration(const std::string& dye, const std::string& plate)
{
    DyeCalibration c;
    c.setDye(dye);
    c.setPlate(plate);
    c.setSize(96, 2);
    return c;
}

// Each test gets a fresh application tree on disk with dye files under three models, a machine
// description that fits two of them, and a plate that uses ROX on "white". The global application
// paths point at this tree until TearDown puts them back.
class ManagePRDyesTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override
    {
        OffscreenTest::SetUp();
        // Two models of the data file's geometry (8 x 12, 2 colours), each
        // with a unit "U1", and one of another geometry with a unit "U1".
        kvsim::AppTreeSpec spec;
        spec.root = file("app");
        spec.families = {
            {"fitA", "ModelA", "", 8, 12, 2, {}, {{"U1", {}}}},
            {"fitB", "ModelB", "", 8, 12, 2, {}, {{"U1", {}}}},
            {"other", "ModelC", "", 16, 24, 2, {}, {{"U1", {}}}},
        };
        std::string why;
        // buildAppTree reports failure through its return value and leaves the reason in `why`,
        // which the assertion prints.
        ASSERT_TRUE(kvsim::buildAppTree(spec, &why)) << why;
        // The previous paths are kept so TearDown can restore them; otherwise later tests would
        // still look in this test's temporary tree.
        saved_ = appPaths();
        appPaths().appFolder = spec.root;
        // Calibration files are named DYE_PLATE inside each unit's "dyes" folder. FAM_white,
        // ROX_white and HEX_clear are real calibrations.
        const std::string a = spec.root + "/instrument/fitA/U1/dyes/";
        for (const auto& [dye, plate] : {std::pair{"FAM", "white"}, {"ROX", "white"}, {"HEX", "clear"}})
            ASSERT_EQ(calibration(dye, plate).saveFile((a + dye + "_" + plate).c_str(), nullptr), 0);
        // These four files break the DYE_PLATE pattern or the file format. Only CY5_white still
        // appears among the offered dyes, where importing it fails. TAMRA_white.dye, nounderscore
        // and _white never appear in the tree.
        kvtest::writeFile(a + "CY5_white", "not a calibration");
        kvtest::writeFile(a + "TAMRA_white.dye", "");
        kvtest::writeFile(a + "nounderscore", "");
        kvtest::writeFile(a + "_white", "");
        // fitB shares the data file's geometry, so its FAM_white is offered too and duplicates
        // fitA's pair.
        const std::string b = spec.root + "/instrument/fitB/U1/dyes/";
        ASSERT_EQ(calibration("FAM", "white").saveFile((b + "FAM_white").c_str(), nullptr), 0);
        // The 16 x 24 model never fits the 8 x 12 machine, so its JOE_white must not show up in
        // any case.
        const std::string c = spec.root + "/instrument/other/U1/dyes/";
        ASSERT_EQ(calibration("JOE", "white").saveFile((c + "JOE_white").c_str(), nullptr), 0);

        fitting.setString("inst.nrows", "8");
        fitting.setString("inst.ncolumns", "12");
        fitting.setString("inst.nchan", "2");  // "inst.nchan" where "inst.ncolors" is missing
        // The plate uses ROX on "white".
        plate.m_plateTypeName = "white";
        // The in-use check needs a well that names a dye, together with the plate type. ROX in
        // this well on a "white" plate makes ROX:white in use, so Remove refuses it.
        WellDescRow rox;
        rox.contents = 2;
        rox.dye = "ROX";
        plate.m_workingWells = {{rox}, {}};
    }
    void TearDown() override
    {
        appPaths() = saved_;
        OffscreenTest::TearDown();
    }

    // The texts of the message boxes shown so far.
    std::vector<std::string> messages() const { return kvdoctest::messageTexts(*fake.ui); }

    // The machine description handed to each dialog as its machineInfo; one case changes its row
    // count.
    OptionMap fitting;
    // The plate window the dialog asks whether a dye:plate pair is in use.
    CFrmPlateCore plate;

private:
    AppPaths saved_;
};

// The tree as indented lines.
void dump(QTreeWidgetItem* item, int depth, Lines& out)
{
    // Indents one space per level, so the expected trees read "fitA", " U1", "  white", "   FAM".
    out.push_back(std::string(static_cast<size_t>(depth), ' ') + item->text(0).toStdString());
    for (int i = 0; i < item->childCount(); ++i)
        dump(item->child(i), depth + 1, out);
}
// Walks every top-level item, giving the whole tree depth-first in display order.
Lines treeLines(Dlg& d)
{
    Lines out;
    for (int i = 0; i < d.tree()->topLevelItemCount(); ++i)
        dump(d.tree()->topLevelItem(i), 0, out);
    return out;
}
// The list's rows in order, as "dye:plate" texts.
Lines listLines(Dlg& d)
{
    Lines out;
    for (int i = 0; i < d.list()->count(); ++i)
        out.push_back(d.list()->item(i)->text().toStdString());
    return out;
}
// Selects the tree item at a path of texts ("fitA", "U1", "white", "FAM").
void pick(Dlg& d, const Lines& path)
{
    // Starts above the top level. Each step looks among the current item's children, or among the
    // top-level items while nothing is chosen yet.
    QTreeWidgetItem* item = nullptr;
    for (const std::string& text : path) {
        QTreeWidgetItem* next = nullptr;
        const int n = item ? item->childCount() : d.tree()->topLevelItemCount();
        for (int i = 0; i < n; ++i) {
            QTreeWidgetItem* c = item ? item->child(i) : d.tree()->topLevelItem(i);
            // If two siblings carry the same text, the last one wins.
            if (c->text(0).toStdString() == text)
                next = c;
        }
        // A missing step fails the test and returns from pick at once, leaving the dialog's
        // current item unchanged.
        ASSERT_NE(next, nullptr) << text;
        item = next;
    }
    d.tree()->setCurrentItem(item);
}
void pickLine(Dlg& d, int row) { d.list()->setCurrentRow(row); }
void click(Dlg& d, int id) { d.control<QPushButton>(id)->click(); }

}  // namespace

// Each case builds a new dialog from its own calibrations and machine, checks the list and the
// tree, runs its clicks, then compares the calibrations left and the messages shown.
TEST_F(ManagePRDyesTest, Cases)
{
    // Models, units, plate types and dyes appear in sorted order. CY5 is offered even though its
    // file does not load, and "other" never appears.
    const Lines offered = {"fitA", " U1", "  clear", "   HEX", "  white", "   CY5", "   FAM", "   ROX",
                           "fitB", " U1", "  white", "   FAM"};
    const char* const noDye = "You must first select a dye.";
    const char* const duplicate = "Duplicate Dye:Plate combination already exists.\nIn order to import your current "
                                  "selection you must remove any duplicate entries";
    const char* const inUse = "The dye is currently in use!\nIn order to remove a dye which is in use you must hit "
                              "cancel and remove all uses of the selected dye from the plate";
    const struct {
        const char* what;
        Lines inFile;  // "dye:plate" of the data file's calibrations
        bool fits;
        std::function<void(Dlg&)> act;  // ends with OK or Cancel
        Lines tree;
        Lines after;  // the calibrations after the dialog
        Lines messages;
    } cases[] = {
        {"a geometry no model shares: empty tree, Import refused", {"FAM:white"}, false,
         [](Dlg& d) {
             click(d, Dlg::IDC_IMPORT);
             click(d, Dlg::IDC_OK);
         },
         {}, {"FAM:white"}, {noDye}},
        {"import a dye", {"ROX:white"}, true,
         [](Dlg& d) {
             pick(d, {"fitA", "U1", "clear", "HEX"});
             click(d, Dlg::IDC_IMPORT);
             // An imported pair goes to the end of the list, after the ones already there.
             EXPECT_EQ(listLines(d), (Lines{"ROX:white", "HEX:clear"}));
             click(d, Dlg::IDC_OK);
         },
         offered, {"ROX:white", "HEX:clear"}, {}},
        {"a model, unit or plate node is no dye", {}, true,
         [](Dlg& d) {
             // Model, unit and plate-type nodes carry no file, so Import treats them like no
             // selection: once per attempt, hence two messages.
             pick(d, {"fitB", "U1"});
             click(d, Dlg::IDC_IMPORT);
             pick(d, {"fitA", "U1", "white"});
             click(d, Dlg::IDC_IMPORT);
             click(d, Dlg::IDC_OK);
         },
         offered, {}, {noDye, noDye}},
        {"a duplicate, then removed and imported again", {"FAM:white", "HEX:clear"}, true,
         [](Dlg& d) {
             // FAM:white is already in the list, so the import is refused. After row 0 is removed,
             // the same import succeeds and the pair lands after HEX:clear.
             pick(d, {"fitB", "U1", "white", "FAM"});
             click(d, Dlg::IDC_IMPORT);
             pickLine(d, 0);
             click(d, Dlg::IDC_REMOVE);
             EXPECT_EQ(listLines(d), Lines{"HEX:clear"});
             pick(d, {"fitB", "U1", "white", "FAM"});
             click(d, Dlg::IDC_IMPORT);
             click(d, Dlg::IDC_OK);
         },
         offered, {"HEX:clear", "FAM:white"}, {duplicate}},
        {"a pair in use is kept, an unused one removed", {"ROX:white", "FAM:white"}, true,
         [](Dlg& d) {
             // With no list row selected, Remove shows the no-dye message. Row 0, ROX:white, is in
             // use on the plate and stays. FAM:white then sits at row 1 and is removed.
             click(d, Dlg::IDC_REMOVE);  // nothing selected
             pickLine(d, 0);
             click(d, Dlg::IDC_REMOVE);
             pickLine(d, 1);
             click(d, Dlg::IDC_REMOVE);
             click(d, Dlg::IDC_OK);
         },
         offered, {"ROX:white"}, {noDye, inUse}},
        {"a file that does not load is not taken", {}, true,
         [](Dlg& d) {
             // The failed load shows one message naming the file. Its exact text is checked apart
             // from the table at the loop's end.
             pick(d, {"fitA", "U1", "white", "CY5"});
             click(d, Dlg::IDC_IMPORT);
             click(d, Dlg::IDC_OK);
         },
         offered, {}, {}},
        {"Cancel returns an empty set", {"ROX:white"}, true,
         [](Dlg& d) {
             pick(d, {"fitA", "U1", "white", "FAM"});
             click(d, Dlg::IDC_IMPORT);
             // Cancel discards everything, including the calibrations the dialog started with.
             click(d, Dlg::IDC_CANCEL);
         },
         offered, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages pile up over the whole test, so each case counts only those shown after this
        // point.
        const size_t before = messages().size();
        Dlg d;
        for (const std::string& pair : c.inFile)
            d.calibrations.push_back(calibration(pair.substr(0, pair.find(':')), pair.substr(pair.find(':') + 1)));
        d.plateWindow = &plate;
        if (c.fits) {
            d.machineInfo = fitting;
        } else {
            d.machineInfo = fitting;
            // Four rows matches none of the 8 x 12 models, which empties the tree.
            d.machineInfo.setString("inst.nrows", "4");
        }
        // InitDialog fills the list and the tree from the fields set above, so those fields must
        // be set first.
        d.InitDialog();
        d.show();
        EXPECT_EQ(listLines(d), c.inFile);
        EXPECT_EQ(treeLines(d), c.tree);
        c.act(d);
        Lines after;
        for (const DyeCalibration& cal : d.calibrations)
            after.push_back(cal.getDye() + ":" + cal.getPlate());
        EXPECT_EQ(after, c.after);
        Lines shown = messages();
        // Drops the messages from earlier cases, leaving this case's messages in the order shown.
        shown.erase(shown.begin(), shown.begin() + static_cast<long>(before));
        if (std::string(c.what) == "a file that does not load is not taken") {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_NE(shown[0].find("CY5_white"), std::string::npos) << shown[0];
        } else {
            EXPECT_EQ(shown, c.messages);
        }
        // Both OK and Cancel must close the dialog, whatever the clicks before them did.
        EXPECT_FALSE(d.isVisible());
    }
}

TEST_F(ManagePRDyesTest, KeysAndPayloads)
{
    Dlg d;
    d.machineInfo = fitting;
    d.InitDialog();
    // Keys: the model folder; units and plate and dye nodes numbered by the
    // process-wide counters; dye nodes carry their file's path.
    const KeyNode<std::string>* root = d.available.Find(Dlg::kRootKey);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(d.available.Find("fitA")->parentKey, Dlg::kRootKey);
    EXPECT_EQ(d.available.Find("other"), nullptr);
    // Root, 2 models, 2 units, 3 plate types, 5 dyes.
    EXPECT_EQ(d.available.NodeCount(), 13u);
    int dyes = 0;
    for (auto& [key, node] : d.available.index) {
        // Index entries whose key differs from their node's own key are skipped, as are nodes
        // without a payload. What remains are the dye nodes, each counted once.
        if (key != node->key || !node->payload)
            continue;
        ++dyes;
        // A dye key begins with the dye name before ':', and its parent's key begins with the
        // plate type.
        const std::string dye = key.substr(0, key.find(':'));
        const std::string plateKey = node->parentKey;
        const std::string plateType = plateKey.substr(0, plateKey.find(':'));
        const std::string path = node->payload;
        // 6 is the length of "dyes/" plus the underscore. For FAM on white, the last 3 + 5 + 6 =
        // 14 characters must read "dyes/FAM_white".
        EXPECT_EQ(path.substr(path.size() - dye.size() - plateType.size() - 6), "dyes/" + dye + "_" + plateType);
        EXPECT_TRUE(node->ownsPayload);
    }
    EXPECT_EQ(dyes, 5);
    // Opened again, the counters go on: no key repeats.
    const int units = Dlg::UnitCounter();
    Dlg again;
    again.machineInfo = fitting;
    again.calibrations = {calibration("ROX", "white"), calibration("HEX", "clear")};
    again.InitDialog();
    EXPECT_EQ(Dlg::UnitCounter(), units + 2);
    again.show();
    again.tree()->expandAll();
    // Expands and selects a dye so the saved picture shows the full tree with a selection beside
    // the two listed calibrations.
    pick(again, {"fitA", "U1", "white", "FAM"});
    kvui::testing::grabPng(&again);
}

TEST(ManagePRDyesFit, ModelFits)
{
    // Builds an option map from key-value pairs so each case can leave keys out.
    auto map = [](std::vector<std::pair<const char*, const char*>> entries) {
        OptionMap m;
        for (const auto& [k, v] : entries)
            m.setString(k, v);
        return m;
    };
    const OptionMap machine = map({{"inst.nrows", "8"}, {"inst.ncolumns", "12"}, {"inst.ncolors", "2"}});
    const struct {
        OptionMap model;
        bool fits;
    } cases[] = {
        {map({{"inst.nrows", "8"}, {"inst.ncolumns", "12"}, {"inst.ncolors", "2"}}), true},
        {map({{"inst.nrows", "8"}, {"inst.ncolumns", "12"}, {"inst.nchan", "2"}}), true},
        {map({{"inst.nrows", "8"}, {"inst.ncolumns", "12"}, {"inst.ncolors", "4"}}), false},
        {map({{"inst.nrows", "16"}, {"inst.ncolumns", "12"}, {"inst.ncolors", "2"}}), false},
        {map({{"inst.nrows", "8"}, {"inst.ncolors", "2"}}), false},
        {map({{"inst.nrows", "8"}, {"inst.ncolumns", "12"}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dlg::ModelFits(c.model, machine), c.fits);
    // The check fails when the machine lacks a colour count, even though the model has every key.
    EXPECT_FALSE(Dlg::ModelFits(machine, map({{"inst.nrows", "8"}, {"inst.ncolumns", "12"}})));
}
