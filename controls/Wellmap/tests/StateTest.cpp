/*
 * Tests the plate control's saved state, its member and event tables, the edge cases of its
 * members and its registration as a library. Each test starts from the fixture's control, reset to
 * 8 x 12 wells and sized 400 x 300 pixels, with every event written to a log as text, so an
 * expected log lists the events that fired, in order. Saved forms are compared as hex dumps. Plate
 * sizes arrive through a property bag, the property stream, a dialog record or a property put, and
 * every path must either keep the plate it had or take the new size.
 */
#include "WellmapFixture.h"

#include "controls/framework/Handles.h"
#include "controls/framework/Module.h"
#include "platform/Registry.h"
#include "testkit/HexFixture.h"

#include <dlfcn.h>

using namespace wmtest;
using kvctl::InvokeKind;
using kvctl::Variant;

namespace {
// The saved form of a new control with the hosts' defaults and an extent of
// 14288 x 10954 HIMETRIC.
const char* const kNewControl =
    "00 00 01 00"    // version 1.0
    "d0 37 00 00"    // extent width 14288
    "ca 2a 00 00"    // extent height 10954
    "00 00 00 00"    // stock-property mask
    "08 00 00 00"    // rows 8
    "0c 00 00 00"    // columns 12
    "01 01 01 01 01" // highlightMouseOverWell, drawBorder, drawLabels, drawTipText, handleSelections
    "00 00 00 00"    // foreColor
    "aa aa ff 00"    // backColor 0x00FFAAAA
    "ff ff ff 00"    // labelBackColor
    "00 00";         // showRowTemperatures, showColumnTemperatures

// slopewise's dialog record: the prefix, then the same with column temperatures on.
const char* const kSlopewiseRecord =
    "00 00 00 00"
    "00 00 01 00 d0 37 00 00 ca 2a 00 00 00 00 00 00"
    "10 00 00 00 18 00 00 00"  // 16 x 24
    "01 00 01 01 00"           // no border, no selection handling
    "00 00 00 00 aa aa ff 00 ff ff ff 00"
    "00 01";
}  // namespace

// A control built by hand, reset and given the extent of the hosts' dialogs must save exactly the
// 43-byte stream those dialogs keep.
TEST_F(WellmapTest, NewControlSavesTheFortyThreeBytesOfTheHostsDialogs) {
    CWellmapCtrl fresh;
    // The exchange in reset mode does not set the extent, so the extent is set after the reset.
    fresh.resetState();
    fresh.setExtent(14288, 10954);
    std::string out;
    fresh.saveStream(out);
    // Comparing dumps instead of raw strings makes a failure print readable bytes.
    EXPECT_EQ(kvtest::hexDump(out), kvtest::hexDump(kvtest::hexBytes(kNewControl)));
    // 14288 HIMETRIC is 142.88 mm or 5.625 in, which is 540 pixels at 96 dpi; 10954 is 4.3126 in,
    // which rounds to 414.
    EXPECT_EQ(fresh.size(), QSize(540, 414));  // the extent at 96 dpi
}

TEST_F(WellmapTest, DialogRecordLoadsAndShowsColumnTemperaturesFromTheFirstPaint) {
    std::string record = kvtest::hexBytes(kSlopewiseRecord);
    // 47 bytes is the 4-byte prefix plus the 43-byte stream, so a different count means a typo in
    // the hex.
    ASSERT_EQ(record.size(), 47u);
    CWellmapCtrl c;
    // The first four bytes must be zero, and the rest is loaded as the property stream.
    ASSERT_TRUE(c.loadDialogRecord(record));
    EXPECT_EQ(c.rows(), 16);
    EXPECT_EQ(c.columns(), 24);
    EXPECT_FALSE(c.drawBorder());
    EXPECT_FALSE(c.handleSelections);
    EXPECT_TRUE(c.drawLabels());
    EXPECT_EQ(c.backColor(), 0x00FFAAAAu);
    EXPECT_TRUE(c.ShowColumnTemperatures);
    EXPECT_FALSE(c.ShowRowTemperatures);
    EXPECT_EQ(c.extentWidth(), 14288);
    EXPECT_EQ(c.numSelected(), 0);
    // 16 x 24 makes 384 wells, so 383 is the last well, and a newly loaded well is selectable.
    EXPECT_TRUE(c.selectable(383));
    // The layout is worked out while painting, so gridTop is read after the paint.
    QImage img = paint(c);
    // The band of column temperatures pushes the grid down by "000.0"'s width + 24.
    EXPECT_GT(c.layout().gridTop, 2 + 24);
    kvui::testing::savePng(img);
    // The saved form is the record without its prefix.
    std::string again;
    c.saveStream(again);
    EXPECT_EQ(kvtest::hexDump(again), kvtest::hexDump(record.substr(4)));
    // The same stream behind a prefix of 1 is refused before any of it is loaded.
    EXPECT_FALSE(c.loadDialogRecord(std::string("\x01\0\0\0", 4) + record.substr(4)));
}

TEST_F(WellmapTest, RebuildKeepsOrResetsTheWellsByTheirNumber) {
    CWellmapCtrl& c = *ctl;
    // Each kind of per-well state is set on a few of the 96 wells so that the loop can tell which
    // kinds survive the change of plate size.
    c.setSelectable(5, false);
    c.setWellSelected(3, 2);
    c.SetWellColor(3, 0x0000FF);
    c.SetNumSingleWellSections(4, 3);
    c.SetWellTipText(95, "last");
    c.SetWellTipText(7, "seven");
    c.setPaintCorners(7, true);
    c.SetWellCornerColor(7, 0x00FF00);
    c.SetSelectionColor(3, 0x123456);
    c.setRowTemperature(7, 55.5);

    // The plate changes size in one exchange (a host loading other
    // properties): 8 x 12 to 12 x 8 keeps every well's state, 16 x 24 resets it.
    struct {
        int rows, columns;
        bool kept;
    } steps[] = {{12, 8, true}, {16, 24, false}};
    for (auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.rows) + "x" + std::to_string(s.columns));
        kvctl::PropertyBag bag;
        // Saving first fills the bag with every persisted property, so only rows and columns
        // differ, and both arrive in a single load.
        c.saveBag(bag);
        bag["rows"] = Variant::fromLong(s.rows);
        bag["columns"] = Variant::fromLong(s.columns);
        c.loadBag(bag);
        ASSERT_EQ(c.rows(), s.rows);
        // A rebuilt well reads selection 0, selectable, one white section and a white selection
        // colour.
        EXPECT_EQ(c.wellSelected(3), s.kept ? 2 : 0);
        EXPECT_EQ(c.selectable(5), !s.kept);
        EXPECT_EQ(c.wellInfo(3).sections, std::vector<uint32_t>{s.kept ? 0x0000FFu : 0x00FFFFFFu});
        EXPECT_EQ(c.wellInfo(4).numSections(), s.kept ? 3 : 1);
        EXPECT_EQ(c.selectionColor(3), s.kept ? 0x123456u : 0x00FFFFFFu);
        // Kept either way: tips, painted corners and corner colours of wells that existed.
        EXPECT_EQ(c.wellTipText(95), "last");
        EXPECT_EQ(c.wellTipText(7), "seven");
        EXPECT_TRUE(c.paintCorners(7));
        EXPECT_EQ(c.wellInfo(7).corner, 0x00FF00u);
    }
    // Well 96 never had a tip, and wells 96 to 383 came with the rebuild with empty tips, no
    // painted corners, corner colour 0 and one white section.
    EXPECT_EQ(c.wellTipText(96), "");
    EXPECT_EQ(c.wellTipText(383), "");
    EXPECT_FALSE(c.paintCorners(383));
    EXPECT_EQ(c.wellInfo(383).corner, 0u);
    EXPECT_EQ(c.wellInfo(383).sections, std::vector<uint32_t>{0x00FFFFFFu});

    // Rows 8 to 16: row temperatures set before stay, new rows read 0.0.
    CWellmapCtrl d;
    d.resetState();
    for (int i = 0; i < 8; ++i) d.setRowTemperature(i, 50.0 + i);
    // setRows on its own grows the row temperatures from 8 to 16 and keeps the first 8.
    d.setRows(16);
    // Row 7 was set to 50.0 + 7 = 57.0; rows 8 to 15 are new.
    EXPECT_EQ(d.rowTemperature(7), 57.0);
    EXPECT_EQ(d.rowTemperature(8), 0.0);
    EXPECT_EQ(d.rowTemperature(15), 0.0);
    EXPECT_EQ(d.rowTemperature(16), 0.0);  // past the end
}

TEST_F(WellmapTest, NegativeOrHugePlatesAreRefusedAndTheValueKept) {
    struct {
        const char* member;
        int value;
    } cases[] = {{"rows", -1}, {"columns", -3}, {"rows", 65537}, {"columns", 8193} /* 8 x 8193 > 65536 */};
    for (auto& k : cases) {
        SCOPED_TRACE(std::string(k.member) + " " + std::to_string(k.value));
        // Each refused put must leave the reset 8 x 12 plate as it was.
        EXPECT_EQ(ctl->invoke(k.member, InvokeKind::PropPut, {Variant::fromLong(k.value)}), kvctl::E_INVALIDARG);
        EXPECT_EQ(ctl->rows(), 8);
        EXPECT_EQ(ctl->columns(), 12);
    }
    // A saved record with a plate the control cannot hold keeps the plate it had.
    kvctl::PropertyBag bag;
    // A negative row count from a bag is dropped without any result code, and the plate stays 8 x
    // 12.
    bag["rows"] = Variant::fromLong(-4);
    ctl->loadBag(bag);
    EXPECT_EQ(ctl->rows(), 8);
    EXPECT_EQ(ctl->columns(), 12);
    // 8 x 8192 is exactly 65536 wells, the largest plate accepted.
    EXPECT_EQ(ctl->invoke("columns", InvokeKind::PropPut, {Variant::fromLong(8192)}), kvctl::S_OK);  // 65,536 wells
    // Zero rows is accepted and empties the plate, so nothing can be selected.
    EXPECT_EQ(ctl->invoke("rows", InvokeKind::PropPut, {Variant::fromLong(0)}), kvctl::S_OK);
    EXPECT_EQ(ctl->numSelected(), 0);

    // With no rows (or no columns) the other size still counts on its own:
    // each keeps a temperature per row or column.
    EXPECT_EQ(ctl->invoke("columns", InvokeKind::PropPut, {Variant::fromLong(65537)}), kvctl::E_INVALIDARG);
    EXPECT_EQ(ctl->invoke("columns", InvokeKind::PropPut, {Variant::fromLong(65536)}), kvctl::S_OK);
    EXPECT_EQ(ctl->invoke("columns", InvokeKind::PropPut, {Variant::fromLong(12)}), kvctl::S_OK);
    // A stream with 0 rows and 0x7fffffff columns keeps the plate it had.
    std::string stream;
    ctl->saveStream(stream);
    ASSERT_GE(stream.size(), 24u);
    // Rows and columns sit at bytes 16 and 20, after the four-byte version, the two extent values
    // and the stock-property mask.
    stream.replace(16, 8, kvtest::hexBytes("00 00 00 00 ff ff ff 7f"));
    ctl->loadStream(stream);
    // The stream's 0x7fffffff columns are refused, and the plate stays the 0 x 12 it was.
    EXPECT_EQ(ctl->rows(), 0);
    EXPECT_EQ(ctl->columns(), 12);
}

TEST_F(WellmapTest, DispatchAndEventTablesMatchTheInterface) {
    // Written from the interface description: id, name, property or method, types.
    struct M {
        int id;
        const char* name;
        bool property;
        std::vector<uint16_t> params;
        uint16_t type;
        bool get, put;
    };
    using namespace kvctl;
    const uint16_t I = VT_I4, Bo = VT_BOOL, C = VT_COLOR;
    // Entries are in dispatch-id order and the loop compares by position, so a member that is
    // reordered, added or dropped fails the test.
    const std::vector<M> expected = {
        {1, "rows", true, {}, I, true, true},
        {2, "columns", true, {}, I, true, true},
        {3, "highlightMouseOverWell", true, {}, Bo, true, true},
        {4, "drawBorder", true, {}, Bo, true, true},
        {5, "foreColor", true, {}, C, true, true},
        {6, "backColor", true, {}, C, true, true},
        {7, "drawLabels", true, {}, Bo, true, true},
        {8, "handleSelections", true, {}, Bo, true, true},
        {9, "DrawWellTips", true, {}, Bo, true, true},
        {10, "drawTipText", true, {}, Bo, true, true},
        {11, "labelBackColor", true, {}, C, true, true},
        {12, "highlightedWell", true, {}, I, true, true},
        {13, "shiftKeyDown", true, {}, Bo, true, false},
        {14, "controlKeyDown", true, {}, Bo, true, false},
        {15, "lButtonDown", true, {}, Bo, true, false},
        {16, "numSelected", true, {}, I, true, false},
        {17, "CrossOutUnselectables", true, {}, Bo, true, true},
        {18, "selectionRingWidthFrac", true, {}, VT_R4, true, true},
        {19, "highlightedPieSection", true, {}, I, true, true},
        {20, "EnableUI", true, {}, Bo, true, true},
        {21, "ShowRowTemperatures", true, {}, Bo, true, true},
        {22, "ShowColumnTemperatures", true, {}, Bo, true, true},
        {23, "SetWellColor", false, {I, C}, VT_EMPTY, true, false},
        {24, "TriggerPaint", false, {}, VT_EMPTY, true, false},
        {25, "VariantTest", false, {VT_VARIANT}, VT_EMPTY, true, false},
        {26, "SetSelectionColor", false, {I, C}, VT_EMPTY, true, false},
        {27, "ClearWellSelections", false, {}, VT_EMPTY, true, false},
        {28, "SetWellTipText", false, {I, VT_BSTR}, VT_EMPTY, true, false},
        {29, "Test", false, {}, VT_EMPTY, true, false},
        {30, "PrintTo", false, {I, I, I, I, I}, VT_EMPTY, true, false},
        {31, "SetNumWellSections", false, {I}, VT_EMPTY, true, false},
        {32, "SetWellSectionColor", false, {I, I, C}, VT_EMPTY, true, false},
        {33, "SetNumSingleWellSections", false, {I, I}, VT_EMPTY, true, false},
        {34, "SetWellHighlight", false, {I, I, Bo}, VT_EMPTY, true, false},
        {35, "ResetAllWellHighlights", false, {}, VT_EMPTY, true, false},
        {36, "SetWellCornerColor", false, {I, C}, VT_EMPTY, true, false},
        {37, "WellSelected", true, {I}, I, true, true},
        {38, "selection", true, {I}, I, true, true},
        {39, "selectable", true, {I}, Bo, true, true},
        {40, "highlightedWellPieSection", true, {I}, I, false, true},
        {41, "paintCorners", true, {I}, Bo, true, true},
        {42, "rowTemperature", true, {I}, VT_R8, true, true},
        {43, "columnTemperature", true, {I}, VT_R8, true, true},
    };
    const auto& members = CWellmapCtrl::table().members();
    ASSERT_EQ(members.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& m = members[k];
        const M& e = expected[k];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(m.id, e.id);
        EXPECT_EQ(m.name, e.name);
        EXPECT_EQ(m.kind == MemberKind::Property, e.property);
        EXPECT_EQ(m.params, e.params);
        EXPECT_EQ(m.type, e.type);
        // get and put are callables, and an empty one marks a member as write-only or read-only,
        // as with ids 13 to 16 and 40.
        EXPECT_EQ(bool(m.get), e.get);
        EXPECT_EQ(bool(m.put), e.put);
    }
    struct Ev {
        int id;
        const char* name;
        std::vector<uint16_t> params;
    };
    // Events must also come in id order, 1 to 12; the row, column, well and selection-change
    // events carry one long.
    const std::vector<Ev> events = {
        {1, "AllLClick", {}},        {2, "NoneLClick", {}},     {3, "RowLClick", {I}},
        {4, "ColLClick", {I}},       {5, "WellLClick", {I}},    {6, "AllMouseOver", {}},
        {7, "NoneMouseOver", {}},    {8, "ColMouseOver", {I}},  {9, "RowMouseOver", {I}},
        {10, "WellMouseOver", {I}},  {11, "WellSelectionSequenceEnded", {}}, {12, "WellSelectionChanged", {I}},
    };
    const auto& got = CWellmapCtrl::events().events();
    ASSERT_EQ(got.size(), events.size());
    for (std::size_t k = 0; k < events.size(); ++k) {
        EXPECT_EQ(got[k].id, events[k].id);
        EXPECT_EQ(got[k].name, events[k].name);
        EXPECT_EQ(got[k].params, events[k].params);
    }
}

TEST_F(WellmapTest, ReadOnlyAndWriteOnlyMembersAreRefused) {
    using kvctl::CTL_E_SETNOTSUPPORTED;
    // The key event makes shiftKeyDown true, so the refused puts of 0 below can be seen to leave
    // it alone.
    ctl->onKey(16, true);
    // Ids 13 to 16 are the read-only key and button states and numSelected.
    for (int id : {13, 14, 15, 16}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ctl->invoke(id, InvokeKind::PropPut, {Variant::fromLong(0)}), CTL_E_SETNOTSUPPORTED);
    }
    EXPECT_TRUE(ctl->shiftKeyDown());
    Variant r;
    // highlightedWellPieSection is write-only: a get fails even with a valid index, while a put of
    // index and value succeeds.
    EXPECT_EQ(ctl->invoke(40, InvokeKind::PropGet, {Variant::fromLong(0)}, &r), kvctl::CTL_E_GETNOTSUPPORTED);
    EXPECT_EQ(ctl->invoke(40, InvokeKind::PropPut, {Variant::fromLong(5), Variant::fromLong(1)}), kvctl::S_OK);
    EXPECT_EQ(ctl->invoke(13, InvokeKind::PropGet, {}, &r), kvctl::S_OK);
    // A true BOOL comes back as -1, as automation booleans do.
    EXPECT_EQ(r.i, -1);
}

TEST_F(WellmapTest, MemberEdgeCases) {
    using kvctl::Args;
    auto L = [](int v) { return Variant::fromLong(v); };
    // Every call must succeed, and the member's name in the failure message shows which call
    // failed.
    auto call = [&](const char* name, Args a, InvokeKind k = InvokeKind::Method) {
        Variant r;
        EXPECT_EQ(ctl->invoke(name, k, a, &r), kvctl::S_OK) << name;
        return r;
    };
    auto put = [&](const char* name, Args a) { call(name, a, InvokeKind::PropPut); };
    auto get = [&](const char* name, Args a = {}) { return call(name, a, InvokeKind::PropGet); };

    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"EnableUI FALSE greys the colours and a backColor put is undone by TRUE",
         [&] {
             put("EnableUI", {Variant::fromBool(false)});
             // Disabling greys the back and label colours that the getters report.
             EXPECT_EQ(uint32_t(get("backColor").i), 0x00BEBEBEu);
             EXPECT_EQ(uint32_t(get("labelBackColor").i), 0x00DCDCDCu);
             // A backColor put made while disabled; the re-enable below shows it is not kept.
             put("backColor", {L(0x0000FF)});
             paint(*ctl);
             log.clear();
             moveTo(centre(*ctl, 0, 0));
             // A press on well (0, 0) after a move there fires nothing and records no button state
             // while the control is disabled.
             ctl->onLButtonDown(0, 0, 0);
             EXPECT_TRUE(log.lines.empty());
             EXPECT_FALSE(ctl->lButtonDown());
             EXPECT_EQ(get("highlightedWell").i, -1);
             put("EnableUI", {Variant::fromBool(true)});
             // Re-enabling restores the colours from before the disable and drops the red put.
             EXPECT_EQ(uint32_t(get("backColor").i), 0x00FFAAAAu);
             EXPECT_EQ(uint32_t(get("labelBackColor").i), 0x00FFFFFFu);
         }},
        {"SetNumWellSections 3 after SetWellColor red gives red, black, black",
         [&] {
             call("SetWellColor", {L(0), L(0x0000FF)});
             // Growing to 3 sections keeps each well's first colour and fills the new sections
             // with 0, so well 0 keeps its red and well 1 its white.
             call("SetNumWellSections", {L(3)});
             EXPECT_EQ(ctl->wellInfo(0).sections, (std::vector<uint32_t>{0x0000FF, 0, 0}));
             EXPECT_EQ(ctl->wellInfo(1).sections, (std::vector<uint32_t>{0xFFFFFF, 0, 0}));
         }},
        {"highlightedPieSection then highlightedWellPieSection leaves -1",
         [&] {
             put("highlightedPieSection", {L(2)});
             // Setting one well's pie section clears the plate-wide highlighted section, so the
             // getter reads -1.
             put("highlightedWellPieSection", {L(5), L(1)});
             EXPECT_EQ(get("highlightedPieSection").i, -1);
         }},
        {"highlightedPieSection 0 or more clears the single-well section's well",
         [&] {
             put("highlightedWellPieSection", {L(5), L(1)});
             // In the opposite order, a plate-wide section of 0 or more takes over and reads back.
             put("highlightedPieSection", {L(1)});
             EXPECT_EQ(get("highlightedPieSection").i, 1);
         }},
        {"numSelected counts a well made unselectable after its selection",
         [&] {
             put("selection", {L(4), L(1)});
             // Making a selected well unselectable keeps its selection and its place in the count.
             put("selectable", {L(4), Variant::fromBool(false)});
             EXPECT_EQ(get("numSelected").i, 1);
             EXPECT_EQ(get("WellSelected", {L(4)}).i, 1);
             log.clear();
             put("selection", {L(4), L(0)});  // unselectable: nothing changes, nothing fires
             EXPECT_EQ(get("selection", {L(4)}).i, 1);
             EXPECT_TRUE(log.lines.empty());
         }},
        {"a selection put of 5 stores 5 and counts; the same value again fires nothing",
         [&] {
             log.clear();
             // The value 5 is stored as given rather than narrowed to 1, and it counts as
             // selected.
             put("selection", {L(9), L(5)});
             EXPECT_EQ(get("selection", {L(9)}).i, 5);
             EXPECT_EQ(get("numSelected").i, 1);
             // WellSelected writes the same state as selection, and the same 5 again fires no
             // second change, so the log holds one line.
             put("WellSelected", {L(9), L(5)});
             EXPECT_EQ(log.lines, std::vector<std::string>{"WellSelectionChanged 9"});
         }},
        {"indexes outside the plate read 0, FALSE, 0.0 and change nothing",
         [&] {
             // The plate is 8 x 12: wells 0 to 95, rows 0 to 7, columns 0 to 11.
             EXPECT_EQ(get("WellSelected", {L(96)}).i, 0);
             EXPECT_EQ(get("selection", {L(-1)}).i, 0);
             EXPECT_EQ(get("selectable", {L(96)}).i, 0);
             EXPECT_EQ(get("rowTemperature", {L(8)}).d, 0.0);
             EXPECT_EQ(get("columnTemperature", {L(12)}).d, 0.0);
             put("rowTemperature", {L(8), Variant::fromDouble(3)});
             put("selectable", {L(96), Variant::fromBool(false)});
             call("SetWellColor", {L(96), L(1)});
             // Well 0 has one section, so section 1 is out of range.
             call("SetWellSectionColor", {L(0), L(1), L(1)});
             call("SetNumWellSections", {L(-1)});
             // A section index of -2 sets no highlight.
             call("SetWellHighlight", {L(0), L(-2), Variant::fromBool(true)});
             // Putting a well off the plate leaves no well highlighted.
             put("highlightedWell", {L(96)});
             EXPECT_EQ(ctl->wellInfo(0).sections, std::vector<uint32_t>{0xFFFFFF});
             EXPECT_FALSE(ctl->wellInfo(0).wholeHighlight);
             EXPECT_EQ(get("highlightedWell").i, -1);
         }},
        {"highlightedWell put and ResetAllWellHighlights",
         [&] {
             // On a 12-column plate, well 13 is row 13 / 12 = 1 and column 13 % 12 = 1.
             put("highlightedWell", {L(13)});
             EXPECT_EQ(ctl->hoverRow(), 1);
             EXPECT_EQ(ctl->hoverColumn(), 1);
             EXPECT_EQ(get("highlightedWell").i, 13);
             call("SetWellHighlight", {L(2), L(-1), Variant::fromBool(true)});
             call("SetWellHighlight", {L(2), L(0), Variant::fromBool(true)});
             put("highlightedPieSection", {L(0)});
             // Clears the hovered well, the whole-well and section highlights and the plate-wide
             // section together.
             call("ResetAllWellHighlights", {});
             EXPECT_EQ(get("highlightedWell").i, -1);
             EXPECT_EQ(ctl->hoverRow(), -2);
             EXPECT_FALSE(ctl->wellInfo(2).wholeHighlight);
             EXPECT_FALSE(ctl->wellInfo(2).sectionHighlights[0]);
             EXPECT_EQ(get("highlightedPieSection").i, -1);
         }},
        {"DrawWellTips reads FALSE before a put and changes no pixel",
         [&] {
             EXPECT_EQ(get("DrawWellTips").i, 0);
             QImage before = paint(*ctl);
             // DrawWellTips starts FALSE, and setting it TRUE leaves the painted image identical.
             put("DrawWellTips", {Variant::fromBool(true)});
             EXPECT_EQ(paint(*ctl), before);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a new reset control of 400 x 300 and a new log, so no state or sinks
        // carry over from case to case.
        ctl = std::make_unique<CWellmapCtrl>();
        ctl->resetState();
        ctl->resize(400, 300);
        log = EventLog();
        log.attach(*ctl);
        k.run();
    }
}

TEST_F(WellmapTest, ClearWellSelectionsFiresForEachSelectedWellInOrder) {
    ctl->setWellSelected(7, 1);
    ctl->setWellSelected(3, 1);
    ctl->setWellSelected(5, 1);
    // Well 5 is selected, then made unselectable.
    ctl->setSelectable(5, false);
    log.clear();
    // Id 27 is ClearWellSelections in the dispatch table.
    ASSERT_EQ(ctl->invoke(27, InvokeKind::Method, {}), kvctl::S_OK);
    // Events fire in ascending well order rather than the order of selection, and they skip the
    // unselectable well.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WellSelectionChanged 3", "WellSelectionChanged 7"}));
    EXPECT_EQ(ctl->wellSelected(5), 1);  // cannot be selected: keeps its value
}

TEST_F(WellmapTest, AHandlerShrinkingThePlateMidPassStopsThePass) {
    for (int w : {3, 40, 90}) ctl->setWellSelected(w, 1);
    log.clear();
    // This sink is connected after the log's, so for well 3 the log records the event first and
    // then the plate shrinks.
    ctl->connect(wellmap::EvWellSelectionChanged, [&](const kvctl::Args& a) {
        if (a[0].i == 3) ctl->setRows(2);  // 24 wells: 40 and 90 are gone
    });
    ctl->ClearWellSelections();
    // After the shrink the pass stops rather than firing for wells 40 and 90.
    EXPECT_EQ(log.lines, std::vector<std::string>{"WellSelectionChanged 3"});
}

TEST_F(WellmapTest, DiagnosticBoxesGoThroughTheMessageBoxSeam) {
    // VariantTest reports whether its argument is by reference, with a type code for each level it
    // follows; Test reports a handle's state across its life.
    ctl->invoke("VariantTest", InvokeKind::Method, {Variant::fromLong(7)});
    ctl->invoke("VariantTest", InvokeKind::Method, {Variant::byRef(Variant::byRef(Variant::fromString("x")))});
    ctl->invoke("Test", InvokeKind::Method, {});
    // The message boxes are recorded in call order instead of being shown.
    auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].text, "Not by reference: 3");
    EXPECT_EQ(q[1].text, "By reference: 12\n\nPoints to:\nBy reference: 8");
    EXPECT_EQ(q[2].text, "Before initialization: NULL\nAfter initialization: Non-NULL\nAfter destruction: NULL\n");
}

TEST_F(WellmapTest, LibraryRegistersAndHostsCreateTheControlByProgId) {
    // The built control library is loaded the way a host would load it.
    void* lib = dlopen(KV_WELLMAP_PATH, RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    auto reg = reinterpret_cast<kvctl::HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
    auto unreg = reinterpret_cast<kvctl::HRESULT (*)()>(dlsym(lib, "DllUnregisterServer"));
    // Registration writes the ProgId, class and type-library keys that the checks below read.
    ASSERT_EQ(reg(), kvctl::S_OK);
    EXPECT_EQ(kvctl::classIdOfProgId("WELLMAP.WellmapCtrl.1"), "{B313B436-BCFB-47DB-9ACB-0661BBF9DF70}");
    EXPECT_EQ(kvctl::classIdOfProgId("WELLMAP.WellmapPropPage.1"), "{B313B437-BCFB-47DB-9ACB-0661BBF9DF70}");
    EXPECT_TRUE(kvplat::regKeyExists("HKCR\\TypeLib\\{B313B433-BCFB-47DB-9ACB-0661BBF9DF70}\\1.0"));
    // A host creates the control from the ProgId alone.
    auto c = kvctl::createControl("WELLMAP.WellmapCtrl.1");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->widget(), nullptr);
    Variant r;
    ASSERT_EQ(c->invoke(2, InvokeKind::PropGet, {}, &r), kvctl::S_OK);
    EXPECT_EQ(r.i, 12);  // created in its reset state
    EXPECT_EQ(CWellmapCtrl::propertyPages(), std::vector<std::string>{"{B313B437-BCFB-47DB-9ACB-0661BBF9DF70}"});
    const kvctl::TypeLibrary* tl = kvctl::typeLibraryOfClass(wellmap::kProgId);
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->helpString, "Wellmap3 ActiveX Control module");
    ASSERT_NE(tl->find("_DWellmap"), nullptr);
    EXPECT_TRUE(tl->find("_DWellmap")->hidden);
    // The control is released before the classes are unregistered, and then their class and
    // type-library keys must be gone.
    c.reset();
    EXPECT_EQ(unreg(), kvctl::S_OK);
    EXPECT_FALSE(kvplat::regKeyExists("HKCR\\CLSID\\{B313B436-BCFB-47DB-9ACB-0661BBF9DF70}"));
    EXPECT_FALSE(kvplat::regKeyExists("HKCR\\CLSID\\{B313B437-BCFB-47DB-9ACB-0661BBF9DF70}"));
    EXPECT_FALSE(kvplat::regKeyExists("HKCR\\TypeLib\\{B313B433-BCFB-47DB-9ACB-0661BBF9DF70}"));

    // The property page is created directly rather than through the registry.
    std::unique_ptr<QWidget> page(wellmap::createPropertyPage());
    EXPECT_EQ(page->windowTitle(), "General");
}
