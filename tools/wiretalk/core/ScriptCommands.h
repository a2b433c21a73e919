// The script language's command table: every command line of a script is
// tested against all rows, in this order, on its upper-cased text; every
// row that matches runs, and only a row that ends the script stops the walk.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace wiretalk {

class TTerminalForm;

// The locals of one run of the script runner.
struct ScriptRun {
    int32_t LineIndex = 0;   // 0-based index of the line being run
    int32_t ReturnLine = -1; // the one return point of //GOSUB; -1: none
    bool Verbose = true;
    bool SavedEchoLocal = false;
    int32_t SavedLineDelay = 0;
    bool Ended = false;      // the end steps have run
    std::string Text;        // the current line as written (or the rest of a true //IF)
    std::string Upper;       // the same, upper-cased
};

// What a command leaves the runner to do.
enum class ScriptFlow { Next, End };

enum class MatchKind {
    Whole,              // the line equals the text
    Prefix,             // the line begins with the text
    PrefixNotAppTitle,  // begins with the text, but not with "//SET APPTITLE"
    Compound,           // holds the text anywhere and begins with "//" and its first variable reference
};

using CommandHandler = ScriptFlow (*)(TTerminalForm& form, ScriptRun& run);

struct ScriptCommand {
    const char* Text;
    MatchKind Kind;
    CommandHandler Run;  // null: a row whose command does nothing yet
};

constexpr int kScriptCommandCount = 68;

// The table, in the order of the tests.
const std::array<ScriptCommand, kScriptCommandCount>& ScriptCommands();

// Whether the upper-cased line `upper` matches the row.
bool CommandMatches(const ScriptCommand& command, const std::string& upper);

}  // namespace wiretalk
