// The well groups manager in both modes: on a synthetic run's plate (its
// analysis objects follow renames) and on the plate editor's group list;
// creating, renaming, redrawing, deleting and activating groups, the
// refusals, OK and Cancel, the limit of 21 sets and its picture.
#include "analysis/AnalSet.h"
#include "analysis/CRun.h"
#include "analysis/tests/support/RunBuilders.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "gui/setup/DialogWellGroupManager.h"
#include "gui/app/SlotTable.h"
#include "gui/documents/tests/Questions.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QPushButton>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Dlg = DialogWellGroupManager;

// The groups of both modes: "Default" (every well), G1 (wells 0, 1),
// G2 (well 2), G3 (well 3) on 8 x 12.
const std::vector<std::pair<std::string, std::vector<int>>> kGroups = {
    {"G1", {0, 1}}, {"G2", {2}}, {"G3", {3}}};

// Each test runs offscreen and holds both hosts the dialog can load from: a run (run) and a group
// list with its plate (list, listPlate). Cases build them fresh through makeRun or makeList.
class WellGroupManagerTest : public kvui::testing::OffscreenTest {
protected:
    // Custom controls must be registered before any dialog is built. If registration fails the
    // test stops here and reports the reason.
    void SetUp() override
    {
        OffscreenTest::SetUp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
    }

    // Run mode: a synthetic run whose plate has the groups, with analysis
    // objects for them.
    void makeRun(const std::vector<std::pair<std::string, std::vector<int>>>& groups = kGroups)
    {
        // A fresh run is filled with synthetic data, and then every analysis set already on its
        // plate is removed. Only "Default" and the given groups remain, in that order, which is
        // the order the cases compare against.
        run.newRun();
        kvrunkit::SyntheticRun().fill(*run.getRun());
        PlateSet& plate = runPlate();
        for (const std::string& name : plate.getAnalysisSetNames())
            plate.removeAnalysisSet(name);
        // Default covers every well index 0..95 of the 8 x 12 plate.
        std::vector<int32_t> every(96);
        for (int32_t i = 0; i < 96; ++i)
            every[static_cast<size_t>(i)] = i;
        kvrunkit::addAnalysisSet(plate, "Default", every);
        for (const auto& [name, wells] : groups)
            kvrunkit::addAnalysisSet(plate, name, std::vector<int32_t>(wells.begin(), wells.end()));
        // The run's analysis objects are rebuilt from the plate so that findAnalSet finds one
        // object per group. The tests later check these objects' names.
        run.getRun()->rebuildAnalSets();
    }
    PlateSet& runPlate() { return run.getRun()->getConfig().plate(); }

    // Group-list mode: the editor's list and its plate.
    void makeList()
    {
        // Each mask has 96 entries, one per well of the 8 x 12 plate set below. Default has all
        // entries set; G1, for example, sets only entries 0 and 1.
        list.groups.clear();
        list.groups.push_back({"Default", std::vector<bool>(96, true)});
        for (const auto& [name, wells] : kGroups) {
            GroupRecord g{name, std::vector<bool>(96, false)};
            for (int w : wells)
                g.mask[static_cast<size_t>(w)] = true;
            list.groups.push_back(g);
        }
        // Index 0 is Default, so the list starts with Default selected.
        list.selected = 0;
        listPlate.setSize(8, 12);
    }

    // The texts of the message boxes shown so far.
    std::vector<std::string> messages() const { return kvdoctest::messageTexts(*fake.ui); }

    CoreInterface run;
    WellGroupList list;
    PlateSet listPlate;
};

// Acting on the dialog as the user would.
void select(Dlg& d, const std::string& name)
{
    // Entries are compared trimmed because the dialog pads their text; the test expects "G1"
    // followed by 69 blanks. A missing name fails the test and returns without changing the
    // selection.
    QListWidget* l = d.groupList();
    for (int i = 0; i < l->count(); ++i) {
        if (l->item(i)->text().trimmed().toStdString() == name) {
            l->setCurrentRow(i);
            return;
        }
    }
    FAIL() << "no group " << name;
}
void wellGroupManagerClick(Dlg& d, int id) { d.control<QPushButton>(id)->click(); }
void setName(Dlg& d, const char* name) { d.control<QLineEdit>(Dlg::IDC_NAME)->setText(QString::fromLatin1(name)); }
// The first click on the Edit/Apply button enters the edit state, and the second applies the name
// typed in between. The button's text switches between "Edit" and "Apply".
void rename(Dlg& d, const std::string& from, const char* to)
{
    select(d, from);
    wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
    setName(d, to);
    wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
}
// Enters the edit state of a group and adds a well to it.
void editWells(Dlg& d, const std::string& group, int well)
{
    select(d, group);
    wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
    d.plateControl().Setselection(well, true);
}
// Entry texts are returned untrimmed, padding included.
Names listed(Dlg& d)
{
    Names out;
    for (int i = 0; i < d.groupList()->count(); ++i)
        out.push_back(d.groupList()->item(i)->text().toStdString());
    return out;
}
// Reads the plate control's selection over wells 0..95, so it shows what the dialog currently
// displays, not what the host holds.
std::vector<int> shownWells(Dlg& d)
{
    std::vector<int> out;
    for (int i = 0; i < 96; ++i)
        if (d.plateControl().Getselection(i))
            out.push_back(i);
    return out;
}

}  // namespace

// Every case runs twice, first on a run and then on a group list, each time with a fresh dialog
// and host. After the case's actions it checks how the dialog closed, the changed flag, the active
// group, the new message boxes and the host's final groups.
TEST_F(WellGroupManagerTest, StepsInBothModes)
{
    const Names unchanged = {"Default", "G1", "G2", "G3"};
    const struct {
        const char* what;
        std::string activeBefore;
        std::function<void(Dlg&)> act;
        bool closedWithOK;
        bool changed;
        Names groups;  // the host's groups afterwards, in order
        std::string activeAfter;
        Names messages;
        std::map<std::string, std::vector<int>> wells;  // of some groups afterwards
        // Maps a group's name as loaded to the name its analysis object must carry after the
        // dialog. It is checked in run mode only.
        std::map<std::string, std::string> renamed;     // run mode: analysis object of the group as loaded -> name
    } cases[] = {
        {"OK without change", "", [](Dlg& d) { wellGroupManagerClick(d, Dlg::IDC_OK); }, true, false, unchanged, "", {}, {}, {}},
        {"Cancel after a rename", "G1",
         [](Dlg& d) {
             rename(d, "G1", "X");
             EXPECT_EQ(d.activeGroupName, "X");
             wellGroupManagerClick(d, Dlg::IDC_CANCEL);
         },
         false, false, unchanged, "X", {}, {}, {}},
        {"a rename reaches the analysis object", "G1",
         [](Dlg& d) {
             rename(d, "G1", "  Alpha  ");  // blanks around the name dropped
             EXPECT_EQ(d.SelectedGroup(), "Alpha");
             EXPECT_FALSE(d.editing());
             // The renamed group comes last in the host's order, keeps wells 0 and 1, and the
             // analysis object loaded as G1 now reads "Alpha".
             wellGroupManagerClick(d, Dlg::IDC_OK);
         },
         true, true, {"Default", "G2", "G3", "Alpha"}, "Alpha", {}, {{"Alpha", {0, 1}}}, {{"G1", "Alpha"}}},
        {"renamed twice and deleted", "",
         [](Dlg& d) {
             rename(d, "G1", "X");
             rename(d, "X", "Y");
             select(d, "Y");
             wellGroupManagerClick(d, Dlg::IDC_DELETE);
             // Because the renames are followed by a delete before OK, the object loaded as G1 is
             // expected to keep the name G1.
             EXPECT_EQ(d.SelectedGroup(), "G3");  // the last entry: the one above
             wellGroupManagerClick(d, Dlg::IDC_OK);
         },
         true, true, {"Default", "G2", "G3"}, "", {}, {}, {{"G1", "G1"}}},
        {"a name taken, blanks, then its own name", "",
         [](Dlg& d) {
             select(d, "G2");
             wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
             setName(d, "G3");
             // G3 is taken, so the dialog shows the unique-name message and stays in edit. Blanks
             // then get the valid-name message. The group's own name is accepted and ends the
             // edit.
             wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
             EXPECT_TRUE(d.editing());
             setName(d, "   ");
             wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
             EXPECT_TRUE(d.editing());
             setName(d, "G2");
             wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
             EXPECT_FALSE(d.editing());
             wellGroupManagerClick(d, Dlg::IDC_CANCEL);
         },
         false, false, unchanged, "",
         {"Please choose a unique name for this well group.", "Please give this group a valid name."}, {}, {}},
        {"redrawn wells", "",
         [](Dlg& d) {
             editWells(d, "G2", 5);
             // G2, with well 5 added, moves to the end of the host's order. G1 is checked to show
             // that its wells are untouched.
             wellGroupManagerClick(d, Dlg::IDC_OK);  // applies first
         },
         true, true, {"Default", "G1", "G3", "G2"}, "", {}, {{"G2", {2, 5}}, {"G1", {0, 1}}}, {}},
        {"Cancel of an edit shows the group again", "",
         [](Dlg& d) {
             editWells(d, "G1", 7);
             setName(d, "Z");
             // Cancelling the edit drops both the added well 7 and the typed name, so the plate
             // and the name field show G1 as stored.
             wellGroupManagerClick(d, Dlg::IDC_CANCEL_EDIT);
             EXPECT_FALSE(d.editing());
             EXPECT_EQ(shownWells(d), (std::vector<int>{0, 1}));
             EXPECT_EQ(d.control<QLineEdit>(Dlg::IDC_NAME)->text(), "G1");
             wellGroupManagerClick(d, Dlg::IDC_OK);
         },
         true, false, unchanged, "", {}, {}, {}},
        {"selecting another group while editing discards the edit", "",
         [](Dlg& d) {
             editWells(d, "G1", 7);
             setName(d, "Z");
             select(d, "G2");
             EXPECT_FALSE(d.editing());
             EXPECT_TRUE(d.groupList()->isEnabled());
             EXPECT_EQ(shownWells(d), std::vector<int>{2});
             wellGroupManagerClick(d, Dlg::IDC_OK);
         },
         true, false, unchanged, "", {}, {}, {}},
        {"New after changed wells, answered No", "",
         [](Dlg& d) {
             editWells(d, "G1", 9);
             wellGroupManagerClick(d, Dlg::IDC_NEW);
             // With the No answer, New creates nothing: the dialog stays in the edit of G1, and
             // Cancel then leaves the host unchanged.
             EXPECT_TRUE(d.editing());
             EXPECT_EQ(d.SelectedGroup(), "G1");
             wellGroupManagerClick(d, Dlg::IDC_CANCEL);
         },
         false, false, unchanged, "", {"Would you like to apply your changes to the edited group first?"}, {}, {}},
        {"New after changed wells, answered Yes", "",
         [](Dlg& d) {
             editWells(d, "G1", 9);
             wellGroupManagerClick(d, Dlg::IDC_NEW);
             // With Yes, G1 is applied first, so it moves after G3 with wells 0, 1 and 9. The new
             // group "New Group 1" then starts empty, and well 95 is drawn into it before OK
             // applies it.
             EXPECT_TRUE(d.editing());
             EXPECT_EQ(d.SelectedGroup(), "New Group 1");
             EXPECT_EQ(shownWells(d), std::vector<int>{});
             d.plateControl().Setselection(95, true);
             wellGroupManagerClick(d, Dlg::IDC_OK);
         },
         true, true, {"Default", "G2", "G3", "G1", "New Group 1"}, "",
         {"Would you like to apply your changes to the edited group first?"},
         {{"G1", {0, 1, 9}}, {"New Group 1", {95}}}, {}},
        {"deleting the active group makes Default active", "G2",
         [](Dlg& d) {
             select(d, "G2");
             wellGroupManagerClick(d, Dlg::IDC_DELETE);
             EXPECT_EQ(d.SelectedGroup(), "G3");  // the one below
             // Deleting a group that is active leaves Default as the active name after OK.
             wellGroupManagerClick(d, Dlg::IDC_OK);
         },
         true, true, {"Default", "G1", "G3"}, "Default", {}, {}, {}},
        {"Activate", "G1",
         [](Dlg& d) {
             select(d, "G3");
             // Activate closes the dialog as accepted by itself. changed is true because the
             // active group moves from G1 to G3.
             wellGroupManagerClick(d, Dlg::IDC_ACTIVATE);
         },
         true, true, unchanged, "G3", {}, {}, {}},
        {"Activate the active group", "G3",
         [](Dlg& d) {
             select(d, "G3");
             // Activating the group that is already active also closes with OK, but changed stays
             // false.
             wellGroupManagerClick(d, Dlg::IDC_ACTIVATE);
         },
         true, false, unchanged, "G3", {}, {}, {}},
        {"Edit without a selection", "",
         [](Dlg& d) {
             d.groupList()->setCurrentRow(-1);
             wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
             EXPECT_FALSE(d.editing());
             // The direct call checks that the handler itself does nothing without a selection,
             // even when the disabled button is bypassed.
             wellGroupManagerClick(d, Dlg::IDC_DELETE);  // disabled, and nothing without a selection
             d.OnDeleteGroup();
             wellGroupManagerClick(d, Dlg::IDC_OK);
         },
         true, false, unchanged, "", {"You must first select a group to edit."}, {}, {}},
    };

    for (bool runMode : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (runMode ? " (run)" : " (group list)"));
            // Message boxes pile up over the whole test. Counting them here lets the check after
            // the case drop earlier ones and compare only this case's messages.
            const size_t before = messages().size();
            // The analysis objects are captured before the dialog runs, so renames can be checked
            // on the same objects afterwards.
            std::map<std::string, AnalSet*> objects;
            Dlg d;
            if (runMode) {
                makeRun();
                for (const auto& [name, wells] : kGroups)
                    objects[name] = run.getRun()->findAnalSet(name);
                d.LoadForRun(run);
            } else {
                makeList();
                d.LoadForGroupList(list, listPlate);
            }
            // These copies of the host as loaded let unchanged cases demand that nothing in it
            // changed at all.
            const PlateSet runBefore = runMode ? runPlate() : PlateSet();
            const WellGroupList listCopy = list;
            // The active name is set before InitDialog, so the dialog starts from the case's
            // activeBefore value.
            d.activeGroupName = c.activeBefore;
            const std::string what = c.what;
            // rfind(..., 0) == 0 is a prefix test. The answer is queued before the dialog opens so
            // that the question asked by New returns it. Only the "answered No" case contains
            // "No".
            if (what.rfind("New after changed wells", 0) == 0)
                fake.ui->answerMessage(what.find("No") != std::string::npos ? kvui::IDNO : kvui::IDYES);
            d.InitDialog();
            d.show();
            // Default is not listed: the three entries are G1, G2 and G3, each padded to a fixed
            // width, here "G1" plus 69 blanks.
            EXPECT_EQ(listed(d).size(), 3u);
            EXPECT_EQ(listed(d)[0], "G1" + std::string(69, ' '));
            c.act(d);

            EXPECT_EQ(d.result(), c.closedWithOK ? kvui::DialogAccepted : kvui::DialogRejected);
            EXPECT_EQ(d.changed, c.changed);
            EXPECT_EQ(d.activeGroupName, c.activeAfter);
            Names shown = messages();
            shown.erase(shown.begin(), shown.begin() + static_cast<long>(before));
            EXPECT_EQ(shown, c.messages);
            if (runMode) {
                EXPECT_EQ(runPlate().getAnalysisSetNames(), c.groups);
                // With the groups and wells as loaded, the whole plate must serialise exactly as
                // before.
                if (c.groups == unchanged && c.wells.empty()) {
                    EXPECT_EQ(runPlate().toText(), runBefore.toText());
                }
                for (const auto& [group, wells] : c.wells) {
                    const WellSet* set = runPlate().findAnalysisSet(group);
                    ASSERT_NE(set, nullptr) << group;
                    std::vector<int> on;
                    for (int i = 0; i < 96; ++i)
                        if (set->getMask(i))
                            on.push_back(i);
                    EXPECT_EQ(on, wells) << group;
                }
                // The name of each captured object is read before syncAnalSets, while the object
                // is still the one loaded.
                for (const auto& [loaded, now] : c.renamed)
                    EXPECT_EQ(objects[loaded]->getName(), now);
                // The run keeps its analysis objects in line with the plate:
                // nothing of a removed group stays.
                run.getRun()->syncAnalSets();
                // The names are sorted on both sides, so only which groups have analysis objects
                // is compared, not their order.
                Names analysed = run.getRun()->getAnalSetNames();
                std::sort(analysed.begin(), analysed.end());
                Names expected = c.groups;
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(analysed, expected);
            } else {
                Names names;
                for (const GroupRecord& g : list.groups)
                    names.push_back(g.name);
                EXPECT_EQ(names, c.groups);
                // An unchanged case leaves the list identical, its selection included. Any change
                // written back resets selected to -1.
                if (c.groups == unchanged && c.wells.empty()) {
                    EXPECT_EQ(list, listCopy);
                } else {
                    EXPECT_EQ(list.selected, -1);
                }
                for (const auto& [group, wells] : c.wells) {
                    const GroupRecord* g = nullptr;
                    for (const GroupRecord& r : list.groups)
                        if (r.name == group)
                            g = &r;
                    ASSERT_NE(g, nullptr) << group;
                    std::vector<int> on;
                    for (size_t i = 0; i < g->mask.size(); ++i)
                        if (g->mask[i])
                            on.push_back(static_cast<int>(i));
                    EXPECT_EQ(on, wells) << group;
                }
            }
            // The run is released after each case so that the next case's makeRun starts from a
            // new run.
            run.release();
        }
    }
}

// Covers how New picks its default name, what deleting every group leaves, and how the 21-set
// limit enables and disables New.
TEST_F(WellGroupManagerTest, NewGroupsAndTheLimit)
{
    // New Group 1 and 3 taken: New makes New Group 2, empty, in the edit state.
    makeRun({{"New Group 1", {0}}, {"New Group 3", {1}}});
    {
        Dlg d;
        d.LoadForRun(run);
        d.InitDialog();
        d.show();
        // There are three entries because the plate holds Default and the two groups.
        EXPECT_EQ(d.renamePairs().size(), 3u);
        EXPECT_EQ(d.SelectedGroup(), "");
        EXPECT_EQ(shownWells(d), std::vector<int>{});
        EXPECT_FALSE(d.control<QPushButton>(Dlg::IDC_DELETE)->isEnabled());
        // New Group 1 and 3 are taken, so the lowest free number, 2, is used.
        wellGroupManagerClick(d, Dlg::IDC_NEW);
        EXPECT_EQ(d.SelectedGroup(), "New Group 2");
        EXPECT_TRUE(d.editing());
        EXPECT_FALSE(d.groupList()->isEnabled());
        EXPECT_EQ(d.control<QPushButton>(Dlg::IDC_EDIT_APPLY)->text(), "Apply");
        EXPECT_EQ(shownWells(d), std::vector<int>{});
        // Deleting every group leaves no selection and an empty plate.
        wellGroupManagerClick(d, Dlg::IDC_DELETE);
        EXPECT_EQ(d.SelectedGroup(), "New Group 3");
        wellGroupManagerClick(d, Dlg::IDC_DELETE);
        wellGroupManagerClick(d, Dlg::IDC_DELETE);
        EXPECT_EQ(d.SelectedGroup(), "");
        EXPECT_EQ(d.groupList()->count(), 0);
        EXPECT_EQ(shownWells(d), std::vector<int>{});
        EXPECT_EQ(d.editedPlate().getAnalysisSetNames(), Names{"Default"});
    }
    run.release();

    // 20 sets with "Default": New enabled; the 21st disables it.
    std::vector<std::pair<std::string, std::vector<int>>> many;
    // S1..S19 plus Default make 20 sets, so New is still enabled. The new group makes 21 and, once
    // applied, New is disabled. Deleting S3 brings the count back to 20 and enables it again.
    for (int i = 1; i <= 19; ++i)
        many.push_back({"S" + std::to_string(i), {i}});
    makeRun(many);
    Dlg d;
    d.LoadForRun(run);
    d.InitDialog();
    d.show();
    EXPECT_TRUE(d.control<QPushButton>(Dlg::IDC_NEW)->isEnabled());
    wellGroupManagerClick(d, Dlg::IDC_NEW);
    EXPECT_EQ(d.editedPlate().getAnalysisSetNames().size(), 21u);
    wellGroupManagerClick(d, Dlg::IDC_EDIT_APPLY);
    EXPECT_FALSE(d.control<QPushButton>(Dlg::IDC_NEW)->isEnabled());
    d.OnNewGroup();  // refused even when called
    EXPECT_EQ(d.editedPlate().getAnalysisSetNames().size(), 21u);
    select(d, "S3");
    wellGroupManagerClick(d, Dlg::IDC_DELETE);
    EXPECT_TRUE(d.control<QPushButton>(Dlg::IDC_NEW)->isEnabled());
    run.release();
}

TEST_F(WellGroupManagerTest, RunModeSelectsTheSlotsAnalysisSet)
{
    makeRun();
    // The slot's current analysis set decides which group the dialog selects at initialisation. It
    // is cleared afterwards so later tests don't start from G3.
    curSlot().currentAnalysisSet = run.getRun()->findAnalSet("G3");
    {
        Dlg d;
        d.LoadForRun(run);
        d.InitDialog();
        EXPECT_EQ(d.SelectedGroup(), "G3");
        EXPECT_EQ(shownWells(d), std::vector<int>{3});
        EXPECT_TRUE(d.control<QPushButton>(Dlg::IDC_DELETE)->isEnabled());
        EXPECT_EQ(d.control<QPushButton>(Dlg::IDC_EDIT_APPLY)->text(), "Edit");
    }
    curSlot().currentAnalysisSet = nullptr;
    run.release();
}

TEST_F(WellGroupManagerTest, Picture)
{
    makeList();
    // Index 2 of the list is G2, after Default and G1.
    list.selected = 2;  // G2
    Dlg d;
    d.LoadForGroupList(list, listPlate);
    d.InitDialog();
    d.show();
    EXPECT_EQ(d.SelectedGroup(), "G2");
    EXPECT_EQ(shownWells(d), std::vector<int>{2});
    EXPECT_EQ(d.plateControl().Getrows(), 8);
    EXPECT_EQ(d.plateControl().Getcolumns(), 12);
    // The picture is taken with G2 selected and its well 2 shown on the 8 x 12 plate.
    kvui::testing::grabPng(&d);

    // Enter and Escape close nothing; the mouse over the dialog resets the
    // plate's highlights.
    std::vector<int> calls;
    // The observer records the id of each call made to the plate control, so the mouse move's
    // effect can be checked as a call sequence.
    d.plateControl().observer = [&](int id, kvctl::InvokeKind, const kvctl::Args&) { calls.push_back(id); };
    // Return and Escape are sent straight to the dialog; it must stay visible after both.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&d, &press);
    }
    EXPECT_TRUE(d.isVisible());
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&d, &move);
    EXPECT_EQ(calls, (std::vector<int>{35, 24}));  // ResetAllWellHighlights, TriggerPaint
    // Cancel hides the dialog and leaves all four groups of the list in place.
    wellGroupManagerClick(d, Dlg::IDC_CANCEL);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(list.groups.size(), 4u);
}
