#include "gui/kit/ColorManager.h"

#include "gui/kit/tests/KitLog.h"
#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step on a manager and the colour index it leaves on the item (-1: none).
struct Step {
    enum Op { Assign, Set, Release, ReleaseAll } op;
    int item;
    int colour;  // Set: the colour given; otherwise unused
    int expect;  // the item's colour afterwards
};

struct Case {
    const char* name;
    int colours;
    int items;
    std::vector<Step> steps;
    std::vector<int> uses;  // the use counts at the end
};

std::vector<Step> assignAll(int n) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) steps.push_back({Step::Assign, i, 0, i % 12});
    return steps;
}

}  // namespace

TEST(ColorManagerTest, AssignmentsTable) {
    std::vector<Step> released = assignAll(12);
    released.push_back({Step::Release, 3, 0, -1});
    released.push_back({Step::Assign, 12, 0, 3});  // the freed colour 3 is the least used
    std::vector<Case> cases = {
        {"thirteen items over twelve colours", 12, 13, assignAll(13), {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"a released colour is taken next", 12, 13, released, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"one colour", 1, 3, {{Step::Assign, 0, 0, 0}, {Step::Assign, 1, 0, 0}, {Step::Assign, 2, 0, 0}}, {3}},
        // Set moves item 0's use from 0 to 5; assigning to item 1, which
        // holds 5, does not give 5 back.
        {"set moves one use",
         12,
         2,
         {{Step::Assign, 0, 0, 0}, {Step::Set, 0, 5, 5}, {Step::Set, 1, 5, 5}, {Step::Assign, 1, 0, 0}},
         {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
        // Ties go to the lowest index: colours 0 and 2 both used once, 1 twice.
        {"ties to the lowest index",
         3,
         5,
         {{Step::Set, 0, 1, 1}, {Step::Set, 1, 1, 1}, {Step::Set, 2, 0, 0}, {Step::Set, 3, 2, 2}, {Step::Assign, 4, 0, 0}},
         {2, 2, 1}},
        {"release all",
         12,
         4,
         {{Step::Assign, 0, 0, 0}, {Step::Assign, 1, 0, 1}, {Step::Set, 2, 7, 7}, {Step::ReleaseAll, 0, 0, -1},
          {Step::Assign, 3, 0, 0}},
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CColorManager m;
        m.SetStandardPalette();
        m.SetColorCount(c.colours);
        m.SetItemCount(c.items);
        for (const Step& s : c.steps) {
            switch (s.op) {
            case Step::Assign: m.AssignColor(s.item); break;
            case Step::Set: m.SetItemColor(s.item, s.colour); break;
            case Step::Release: m.ReleaseItemColor(s.item); break;
            case Step::ReleaseAll:
                m.ReleaseAll();
                for (int i = 0; i < c.items; ++i) EXPECT_FALSE(m.HasColor(i)) << i;
                break;
            }
            EXPECT_EQ(m.GetItemColor(s.item), s.expect) << "item " << s.item;
            EXPECT_EQ(m.HasColor(s.item), s.expect != -1);
        }
        ASSERT_EQ(int(c.uses.size()), m.GetColorCount());
        for (int k = 0; k < m.GetColorCount(); ++k) EXPECT_EQ(m.GetUseCount(k), c.uses[size_t(k)]) << "colour " << k;
    }
}

TEST(ColorManagerTest, PaletteAndItemColours) {
    CColorManager m;
    EXPECT_EQ(m.GetColorCount(), 0);
    EXPECT_EQ(m.GetItemCount(), 0);
    m.SetStandardPalette();
    ASSERT_EQ(m.GetColorCount(), 12);
    // 0x00BBGGRR: (255, 170, 0) is 0x0000AAFF, (128, 64, 0) 0x00004080, (0, 150, 255) 0x00FF9600.
    EXPECT_EQ(m.GetColor(0), 0x000000FFu);
    EXPECT_EQ(m.GetColor(3), 0x0000AAFFu);
    EXPECT_EQ(m.GetColor(7), 0x00004080u);
    EXPECT_EQ(m.GetColor(8), 0x00F0F064u);
    EXPECT_EQ(m.GetColor(11), 0x00FF9600u);
    // A larger count keeps the entries and adds zeros; use counts start again.
    m.SetItemCount(1);
    m.AssignColor(0);
    m.SetColorCount(14);
    EXPECT_EQ(m.GetColor(11), 0x00FF9600u);
    EXPECT_EQ(m.GetColor(13), 0u);
    EXPECT_EQ(m.GetUseCount(0), 0);
    m.SetItemCount(2);
    EXPECT_FALSE(m.HasColor(0));
    m.SetItemColor(1, 3);
    EXPECT_EQ(m.GetItemRGB(1), 0x0000AAFFu);
    // Indexes outside the counts are ignored.
    m.SetItemColor(5, 1);
    m.SetItemColor(0, 20);
    m.AssignColor(-1);
    EXPECT_EQ(m.GetItemColor(5), -1);
    EXPECT_FALSE(m.HasColor(0));
    EXPECT_EQ(m.GetUseCount(1), 0);
}

class ContentColourTest : public kvtest::TempDirTest {};

TEST_F(ContentColourTest, KindsAndAKindOutsideTheTable) {
    kvguitest::KitLog log(dir());
    log.lines();
    struct Case {
        int kind;
        uint32_t colour;  // 0x00BBGGRR
    };
    const Case cases[] = {
        {0, 0x00FFFFFF}, {1, 0x00FF0000}, {2, 0x000000FF}, {3, 0x0000FF00}, {4, 0x0000C8FF},
        {5, 0x00FFFFFF}, {-1, 0x00FFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(GetContentCOlor1(c.kind), c.colour) << c.kind;
    const std::vector<std::string> want = {"globals::GetContentCOlor1 bad cont =5\n",
                                           "globals::GetContentCOlor1 bad cont =-1\n"};
    EXPECT_EQ(log.lines(), want);
}
