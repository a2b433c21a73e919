// The command table: its 68 rows as the terminal's script help lists
// them, and how each kind of row matches an upper-cased line.
#include "tools/wiretalk/core/ScriptCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using wiretalk::MatchKind;

namespace {

// One expected table row: its text and how it matches.
struct Row {
    const char* text;
    MatchKind kind;
};

// Written out by hand from the script help's list, in its order.
const Row kScriptHelp[68] = {
    {"//ECHO ON", MatchKind::Whole},
    {"//END", MatchKind::Whole},
    {"//ECHO OFF", MatchKind::Whole},
    {"//VERBOSE ON", MatchKind::Whole},
    {"//VERBOSE OFF", MatchKind::Whole},
    {"//DELAY ", MatchKind::Prefix},
    {"//WAIT ", MatchKind::Prefix},
    {"//GOTO ", MatchKind::Prefix},
    {"//RETURN", MatchKind::Whole},
    {"//GOSUB ", MatchKind::Prefix},
    {"//PAUSESCRIPTFORREPLY()", MatchKind::Whole},
    {"//PAUSESCRIPTFORREPLY() ", MatchKind::Prefix},
    {"//STORESCREEN()", MatchKind::Whole},
    {"//BUTTON ", MatchKind::Prefix},
    {"//PLOT ", MatchKind::Prefix},
    {"//RESTORESCREEN()", MatchKind::Whole},
    {"//APPENDSCREEN()", MatchKind::Whole},
    {"//PARSE_VAR_FROM_COMMAND?", MatchKind::Whole},
    {"//PARSE_VAR_FROM_COMMAND ON", MatchKind::Whole},
    {"//PARSE_VAR_FROM_COMMAND OFF", MatchKind::Whole},
    {"//TONUMBER()", MatchKind::Prefix},
    {"//TOTEXT()", MatchKind::Prefix},
    {"//FILEEXISTS?", MatchKind::Prefix},
    {"//STRLEN()", MatchKind::Prefix},
    {"//STRPOS()", MatchKind::Prefix},
    {"//SUBSTRING()", MatchKind::Prefix},
    {"//LOADFILE()", MatchKind::Prefix},
    {"//PRINT ", MatchKind::Prefix},
    {"//SET APPTITLE", MatchKind::Prefix},
    {"//LABEL ", MatchKind::Prefix},
    {"//SHOWMESSAGE ", MatchKind::Prefix},
    {"//CTIME()", MatchKind::Prefix},
    {"//SETLABELDELIMITER ", MatchKind::Prefix},
    {"//CLEARLABEL()", MatchKind::Prefix},
    {"//CANCELBUTTON SHOW()", MatchKind::Prefix},
    {"//CANCELBUTTON HIDE()", MatchKind::Prefix},
    {"//APP MINIMIZE()", MatchKind::Prefix},
    {"//APP RESTORE()", MatchKind::Prefix},
    {"//CLEAR LOGS", MatchKind::Prefix},
    {"//LOGGER ENABLED", MatchKind::Prefix},
    {"//LOGGER DISABLED", MatchKind::Prefix},
    {"//CLEARTERMINAL()", MatchKind::Prefix},
    {"//ECHOSCRIPTERRORS ON", MatchKind::Prefix},
    {"//ECHOSCRIPTERRORS OFF", MatchKind::Prefix},
    {"//CLEARTERMINAL()", MatchKind::Prefix},
    {"//CANCELSCRIPTONERROR ON", MatchKind::Prefix},
    {"//CANCELSCRIPTONERROR OFF", MatchKind::Prefix},
    {"//REPLYECHO ON", MatchKind::Prefix},
    {"//REPLYECHO OFF", MatchKind::Prefix},
    {"//HOME()", MatchKind::Whole},
    {"//SETTERMINALLINE() ", MatchKind::Prefix},
    {"//SAVE()", MatchKind::Whole},
    {"//RUN() ", MatchKind::Prefix},
    {"//INPUTQUERY() ", MatchKind::Prefix},
    {"//RUNSCRIPT() ", MatchKind::Prefix},
    {"//SAVE() ", MatchKind::Prefix},
    {"//APPEND() ", MatchKind::Prefix},
    {"//SET ", MatchKind::PrefixNotAppTitle},
    {"+=", MatchKind::Compound},
    {"-=", MatchKind::Compound},
    {"*=", MatchKind::Compound},
    {"/=", MatchKind::Compound},
    {"|=", MatchKind::Compound},
    {"&=", MatchKind::Compound},
    {"//PARSEOUTPARAMETER()", MatchKind::Prefix},
    {"//DIM ", MatchKind::Prefix},
    {"//GET ", MatchKind::Prefix},
    {"//RECONNECT()", MatchKind::Prefix},
};

// The numbers (from 1) of the rows that match an upper-cased line.
std::vector<int> matching(const std::string& upper) {
    // Collects the 1-based numbers of every matching row in ascending order, so a line that
    // matches two rows yields both.
    std::vector<int> rows;
    const auto& table = wiretalk::ScriptCommands();
    for (size_t i = 0; i < table.size(); ++i)
        if (wiretalk::CommandMatches(table[i], upper)) rows.push_back(static_cast<int>(i + 1));
    return rows;
}

}  // namespace

// Rows are reported by position, so the table must hold exactly these 68 rows with the listed
// texts and kinds in this order. Every row must also have a Run function.
TEST(ScriptCommandTable, RowsTextsKindsAndOrder) {
    const auto& table = wiretalk::ScriptCommands();
    ASSERT_EQ(table.size(), 68u);
    for (size_t i = 0; i < table.size(); ++i) {
        // Converting to std::string makes the comparison by characters.
        EXPECT_EQ(std::string(table[i].Text), kScriptHelp[i].text) << "row " << i + 1;
        EXPECT_EQ(table[i].Kind, kScriptHelp[i].kind) << "row " << i + 1;
    }
    for (size_t i = 0; i < table.size(); ++i) EXPECT_NE(table[i].Run, nullptr) << "row " << i + 1;
}

// Whole needs the exact text, so a blank before or after defeats it. Prefix needs the line to
// begin with the text, its trailing blank included, so "//DELAY" alone matches nothing.
// PrefixNotAppTitle takes "//SET " unless the line begins "//SET APPTITLE", which only row 29
// takes.
TEST(ScriptCommandTable, MatchKinds) {
    struct Case {
        const char* line;
        std::vector<int> rows;
    };
    // Compound finds its operator anywhere, but only on a line that starts "//" directly followed
    // by a variable, so "// @A@" and "//X @A@" fail and "//CTIME() += 1" matches only row 32. Rows
    // 42 and 45 share their text, so that line matches both. A line that begins "//IF" matches no
    // row.
    const Case cases[] = {
        // whole: exactly the text; a blank before or after defeats it
        {"//ECHO ON", {1}},
        {"//ECHO ON ", {}},
        {" //ECHO ON", {}},
        {"//RETURN", {9}},
        {"//RETURN ", {}},
        {"//HOME() ", {}},
        {"//PAUSESCRIPTFORREPLY()", {11}},
        {"//PAUSESCRIPTFORREPLY()X", {}},
        {"//SAVE()", {52}},
        // prefix: begins with the text, its trailing blank included
        {"//PAUSESCRIPTFORREPLY() 3", {12}},
        {"//DELAY 250", {6}},
        {"//DELAY", {}},
        {"//SAVE() FILE.TXT", {56}},
        {"//RECONNECT() NOW", {68}},
        {"//PLOT ON", {15}},
        {"//CLEARTERMINAL()", {42, 45}},
        {"X //DELAY 250", {}},
        // //SET, but not //SET APPTITLE
        {"//SET APPTITLE MINE", {29}},
        {"//SET APPTITLEX", {29}},
        {"//SET @A@=1", {58}},
        {"//SET @A@ += 1", {58}},
        // compound operators: anywhere, on a line that begins with "//" and its first variable
        {"//@A@+=1", {59}},
        {"//@A@ -= 2 *= 3", {60, 61}},
        {"//@A@/=@B@", {62}},
        {"//@A@|=1&=2", {63, 64}},
        {"// @A@ += 1", {}},
        {"//X @A@ += 1", {}},
        {"//CTIME() += 1", {32}},  // a built-in name is no variable: only //CTIME() itself
        // //PARSEOUTPARAMETER() at the beginning only
        {"//PARSEOUTPARAMETER() @A@,@B@,1", {65}},
        {"//IF (@A@ == 1) //PARSEOUTPARAMETER() @A@,@B@,1", {}},
        {"//IF (@A@ == 1) //GOTO 3", {}},
    };
    // The whole list of matching rows is compared, so an extra or a missing match fails the case.
    for (const Case& c : cases) EXPECT_EQ(matching(c.line), c.rows) << c.line;
}
