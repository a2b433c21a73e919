// The script commands on variables, texts, labels, modes and the window, as
// small scripts against the scripted instrument: the terminal, the Error log
// and the variables after each script.
#include "tools/wiretalk/core/tests/ScriptHarness.h"

#include <filesystem>
#include <utility>

using namespace wiretalk_test;
using wiretalk::TTerminalForm;

namespace {

using Lines = std::vector<std::string>;
using Vars = std::vector<std::pair<std::string, std::string>>;

// One table row: a script and everything it should leave behind. Of the four defaulted members,
// sent is compared with what the link received, rules and answers are set up before the run, and
// check runs last for what the other members cannot express.
struct CommandCase {
    const char* name;
    Lines script;    // run with the local echo off and no pause between lines
    Lines terminal;  // the terminal after the run
    Lines errors;    // the "Error" log, without time stamps
    Vars vars;       // variables and how they read after the run
    // The lines the link must have received, in order. An empty list means nothing was sent, which
    // is how several cases show that a run stopped early.
    Lines sent = {};
    // Reply rules handed to the link before the run, so a line such as Q is answered while the
    // script is still running.
    std::vector<Rule> rules = {};
    // Extra checks on the form, run after all the shared expectations.
    std::function<void(TTerminalForm&)> check = {};
    // Queues answers on the fake UI before the script starts, so any dialog the script raises
    // finds its reply waiting.
    std::function<void(kvui::FakeUi&)> answers = {};
};

// Lets googletest print a failing parameter by its case name instead of its raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Turns off cancel-on-error, so a case can raise several errors and still reach its later lines;
// without it the first error ends the run.
const char* const kOff = "//CANCELSCRIPTONERROR OFF";

// Builds the parameterised cases, and each push_back is one test instance named by its first
// member. Values that read as numbers come back with two decimals, for example 1.00.
std::vector<CommandCase> cases() {
    std::vector<CommandCase> c;
    // ---- //DIM, //SET, operators, //GET
    c.push_back({"DimThenCount", {"//DIM @COUNT@", "//@COUNT@ += 1"}, {}, {}, {{"@COUNT@", "1.00"}}});
    // Of the five //DIM lines after kOff, only @A@ and @B@ succeed. The repeated @A@, @VAR3@ and
    // the bare A each give one of the three errors, and the check shows that @B@ @C@ defines only
    // @B@.
    c.push_back({"DimErrors",
                 {kOff, "//DIM @A@", "//DIM @A@", "//DIM @VAR3@", "//DIM A", "//DIM @B@ @C@"},
                 {"Error: Unable to define variable.", "Error: Unable to define variable.",
                  "Error: Unable to define variable."},
                 {"wiretalk: Unable to define variable.", "wiretalk: Unable to define variable.",
                  "wiretalk: Unable to define variable."},
                 {},
                 {},
                 {},
                 [](TTerminalForm& f) {
                     // Only @A@ and @B@ are counted.
                     EXPECT_EQ(f.DefinedVariableCount, 2);
                     // User variables fill the slots from 30 on, so the second one defined lands
                     // at 31.
                     EXPECT_EQ(f.Variables[31].Name, "@B@");
                 }});
    // Without kOff the duplicate ends the run, so X is never sent.
    c.push_back({"DimErrorEndsTheRun", {"//DIM @A@", "//DIM @A@", "X"}, {"Error: Unable to define variable."},
                 {"wiretalk: Unable to define variable."}, {}, {}});
    // A number is stored with two decimals and a text as given, keeping its case. An empty right
    // side reads as 0.00.
    c.push_back({"SetForms",
                 {"//DIM @A@", "//DIM @B@", "//DIM @C@", "//DIM @D@", "//SET @A@ = 12", "//set @B@ = Hello World",
                  "//SET @C@ = 5 apples", "//SET @D@ ="},
                 {},
                 {},
                 {{"@A@", "12.00"}, {"@B@", "Hello World"}, {"@C@", "5 apples"}, {"@D@", "0.00"}}});
    // //SET does no arithmetic: @Z@ gets the text 5.00 + 1, and copying @Y@ gives @X@ the text
    // 3.00. //SET X and //SET @NEVER@ raise no error, because the case expects an empty terminal
    // and log.
    c.push_back({"SetCopiesAreTexts",
                 {"//DIM @X@", "//DIM @Y@", "//DIM @Z@", "//DIM @W@", "//SET @Y@ = 3", "//SET @X@ = @Y@",
                  "//SET @Z@ = 5", "//SET @Z@ = @Z@ + 1", "//SET @W@ += 5", "//SET X = @Y@", "//SET @NEVER@ = 1"},
                 {},
                 {},
                 {{"@X@", "3.00"}, {"@Z@", "5.00 + 1"}, {"@W@", "5.00"}, {"@Y@", "3.00"}},
                 {},
                 {},
                 [](TTerminalForm& f) {
                     EXPECT_EQ(f.Variables[30].Kind, 0);  // @X@ holds a text
                     EXPECT_EQ(f.Variables[31].Kind, 0);  // @Y@ too, after //SET X = @Y@
                 }});
    // //SET X 5 gives two errors, no name and no '=', while //SET @X@ 5 gives only the '=' error.
    // @X@ keeps 1.00.
    c.push_back({"SetErrors",
                 {kOff, "//SET X 5", "//DIM @X@", "//SET @X@ = 1", "//SET @X@ 5"},
                 {"Error->Set command used to set variable but no variable name specified.",
                  "Error->Set command used but no '=' specified.", "Error->Set command used but no '=' specified."},
                 {"wiretalk: Error->Set command used to set variable but no variable name specified.",
                  "wiretalk: Error->Set command used but no '=' specified.",
                  "wiretalk: Error->Set command used but no '=' specified."},
                 {{"@X@", "1.00"}}});
    // The text after APPTITLE = becomes the caption, with @VAR1@ replaced by an empty value.
    c.push_back({"SetAppTitleIsNoAssignment", {"//SET APPTITLE = Run @VAR1@"}, {}, {}, {}, {}, {},
                 [](TTerminalForm& f) {
                     EXPECT_EQ(f.Caption, "Run ");  // substituted, not trimmed
                     // The title field follows the caption.
                     EXPECT_EQ(f.ApplicationTitle, "Run ");
                 }});
    // Worked values: 1 + 2.5 = 3.50, 1 - (-2) = 3.00, and 10 / 3 is read back as 3.33, then times
    // 3 gives 9.99. Also 5 | 6 = 7, 5 & 6 = 4, and 5 | 2.9 acts as 5 | 2 = 7. The //PRINT shows
    // @H@ still at 5.00 after the three odd forms, and @L@ ends at 1 - 2 = -1.
    c.push_back({"Operators",
                 {"//DIM @A@", "//DIM @B@", "//DIM @C@", "//DIM @D@", "//DIM @E@", "//DIM @F@", "//DIM @G@",
                  "//DIM @H@", "//DIM @L@",
                  "//SET @A@ = 1", "//SET @B@ = 1", "//SET @C@ = 1", "//SET @D@ = 10", "//SET @E@ = 5",
                  "//SET @F@ = 5", "//SET @G@ = 5", "//SET @H@ = 5", "//SET @L@ = 1",
                  "//@A@ += 2.5", "//@B@ -= -2", "//@C@ PLUS += 1", "//@D@ /= 3", "//@D@ *= 3", "//@E@ |= 6",
                  "//@F@ &= 6", "//@G@ |= 2.9", "//@H@ += 5 ", "// @H@ += 5", "//@H@ += @A@ + 1", "//PRINT @H@ += 1",
                  "//@L@ += 1 -= 2", "//DIM @W@", "//SET @W@ = 4", "//@W@ |= 4294967297"},
                 {"5.00 += 1"},
                 {},
                 {{"@W@", "5.00"},  // 4294967297 wraps to 1
                  {"@A@", "3.50"}, {"@B@", "3.00"}, {"@C@", "2.00"}, {"@D@", "9.99"}, {"@E@", "7.00"},
                  {"@F@", "4.00"}, {"@G@", "7.00"}, {"@H@", "5.00"}, {"@L@", "-1.00"}}});
    // Dividing by zero stores NaN and logs an error, and the later += 1 leaves NaN without a new
    // error. A missing divisor counts as zero, while += 7 on an unset @U@ starts from 0. The echo
    // and log texts end differently.
    c.push_back({"DivisionByZero",
                 {kOff, "//DIM @K@", "//DIM @Z@", "//SET @K@ = 4", "//SET @Z@ = 0", "//@K@ /= @Z@", "//@K@ += 1",
                  "//DIM @N@", "//@N@ /=", "//DIM @U@", "//@U@ += 7"},
                 {"Error: During Division Operation - Divide by Zero Error",
                  "Error: During Division Operation - Divide by Zero Error"},
                 {"wiretalk: During Division Operation - Divide by Zero",
                  "wiretalk: During Division Operation - Divide by Zero"},
                 {{"@K@", "NaN"}, {"@N@", "NaN"}, {"@U@", "7.00"}}});
    // Values are single precision. 16777216 is 2 to the 24th, so adding 1 again gives the same
    // float, and 999999.99 rounds to the nearest float, 1000000.
    c.push_back({"SinglePrecisionStalls",
                 {"//DIM @M@", "//DIM @P@", "//SET @M@ = 16777215", "//@M@ += 1", "//@M@ += 1", "//SET @P@ = 999999.99"},
                 {},
                 {},
                 {{"@M@", "16777216.00"}, {"@P@", "1000000.00"}}});
    // Each //GET takes replies that arrive later, here a, b and c after Q. The index after the
    // comma counts from 0, so 2 picks c, and the unset @N@ acts as 0. @U@ keeps its //SET value
    // even though its //GET came first.
    c.push_back({"GetStoresLaterReplies",
                 {"//DIM @R@", "//DIM @S@", "//DIM @T@", "//DIM @U@", "//GET @R@", "//GET @S@, 2", "//GET @T@,@N@",
                  "//GET @U@", "//SET @U@ = kept", "Q", "//PAUSESCRIPTFORREPLY() 3"},
                 {"a", "b", "c"},
                 {},
                 {{"@R@", "a"}, {"@S@", "c"}, {"@T@", "a"}, {"@U@", "kept"}},
                 {"Q"},
                 {{"Q", {"a", "b", "c"}, 20}}});
    // The echo says Get where the log says Set. The error ends the run, so A is not sent.
    c.push_back({"GetWithoutAName", {"//GET X", "A"}, {"Error->Get command used to set variable but no variable name specified."},
                 {"wiretalk: Error->Set command used to get variable but no variable name specified."}, {}});
    // With echo off the terminal stays empty, but both errors still reach the log.
    c.push_back({"ErrorsWithoutEcho", {"//ECHOSCRIPTERRORS OFF", kOff, "//DIM @A@", "//DIM @A@", "//SET @A@"}, {},
                 {"wiretalk: Unable to define variable.", "wiretalk: Error->Set command used but no '=' specified."}, {}});
    // ---- substitution switch and conversions
    c.push_back({"ParseVariablesInPlainLines",
                 {"//parse_var_from_command?", "//PARSE_VAR_FROM_COMMAND ON ", " //PARSE_VAR_FROM_COMMAND ON",
                  "//PARSE_VAR_FROM_COMMAND?", "//parse_var_from_command on", "//PARSE_VAR_FROM_COMMAND?",
                  "//DIM @TEMP@", "//SET @TEMP@ = 25", "SET @temp@", "//PARSE_VAR_FROM_COMMAND OFF", "SET @TEMP@"},
                 {"VARIABLES WILL NOT BE PARSED INTO STRING SENT TO INSTRUMENT.",
                  "VARIABLES WILL NOT BE PARSED INTO STRING SENT TO INSTRUMENT.",
                  "VARIABLES WILL BE PARSED INTO STRING SENT TO INSTRUMENT."},
                 {},
                 {},
                 {"SET 25.00", "SET @TEMP@"}});
    // //TONUMBER() on abc fails and leaves the text, and neither X nor @A@ @B@ is a variable.
    // //TONUMBER()@P@ works without the space and makes @P@ a number (Kind 1 at slot 31).
    // //TOTEXT() @Q@ turns 3.00 into 3.
    c.push_back({"Conversions",
                 {kOff, "//DIM @COUNT@", "//DIM @P@", "//DIM @Q@", "//SET @COUNT@ = abc", "//SET @Q@ = 3",
                  "//SET @P@ = @Q@", "//tonumber() @count@", "//TONUMBER() X", "//TOTEXT() @A@ @B@", "//TONUMBER()@P@",
                  "//TOTEXT() @Q@"},
                 {"Error->VALUE NOT A NUMBER Variable ->@COUNT@ value was [abc]",
                  "Error->VARIABLE NOT FOUND Variable ->X value was []",
                  "Error->VARIABLE NOT FOUND Variable ->@A@ @B@ value was []"},
                 {"wiretalk: Error->VALUE NOT A NUMBER Variable ->@COUNT@ value was [abc]",
                  "wiretalk: Error->VARIABLE NOT FOUND Variable ->X value was []",
                  "wiretalk: Error->VARIABLE NOT FOUND Variable ->@A@ @B@ value was []"},
                 {{"@COUNT@", "abc"}, {"@P@", "3.00"}, {"@Q@", "3"}},
                 {},
                 {},
                 [](TTerminalForm& f) { EXPECT_EQ(f.Variables[31].Kind, 1); }});
    // ---- strings
    c.push_back({"StrLen",
                 {"//DIM @LEN@", "//DIM @L@", "//DIM @E@", "//DIM @N@", "//DIM @F@", "//SET @F@ = 5",
                  "//strlen() @len@, abc", "//STRLEN() @L@, A, B, C", "//STRLEN() @E@,", "//STRLEN() @N@, @F@",
                  " //STRLEN() @E@, XYZ"},
                 {},
                 {},
                 {{"@LEN@", "3.00"}, {"@L@", "7.00"}, {"@E@", "0.00"}, {"@N@", "4.00"}}});
    // Positions count from 1, and 0 means not found. Literal text is matched in upper case, so
    // world hits at 7 in either case. A variable's value is used as stored: lowercase bc misses in
    // ABCD, while BC hits at 2.
    c.push_back({"StrPos",
                 {"//DIM @P1@", "//DIM @P2@", "//DIM @P3@", "//DIM @P4@", "//DIM @P5@", "//DIM @P6@", "//DIM @S@",
                  "//DIM @T@", "//SET @S@ = bc", "//SET @T@ = BC", "//STRPOS() @P1@, Hello World, WORLD",
                  "//strpos() @p2@, hello world, world", "//STRPOS() @P3@, A,B, B", "//STRPOS() @P4@, abcd, @S@",
                  "//STRPOS() @P5@, abcd, @T@", "//STRPOS() @P6@, abcd, xyz"},
                 {},
                 {},
                 {{"@P1@", "7.00"}, {"@P2@", "7.00"}, {"@P3@", "0.00"}, {"@P4@", "0.00"}, {"@P5@", "2.00"},
                  {"@P6@", "0.00"}}});
    // Start counts from 1, and 0 or a negative start acts as 1. A start past the end, or a
    // negative length, leaves the empty reading 0.00, and a long length stops at the end of the
    // text. $2 is read as 2. Literal input comes out in upper case, while @R2@, taken from a
    // variable, keeps lower case.
    c.push_back({"SubString",
                 {"//DIM @R1@", "//DIM @R2@", "//DIM @R3@", "//DIM @R4@", "//DIM @R5@", "//DIM @R6@", "//DIM @R7@",
                  "//DIM @R8@", "//DIM @R9@", "//DIM @T@", "//SET @T@ = abcdef",
                  "//SUBSTRING() @R1@, abcdef, 2, 3", "//SUBSTRING() @R2@, @T@, 2, 3", "//SUBSTRING() @R3@, ABCDEF, 0, 2",
                  "//SUBSTRING() @R4@, ABCDEF, -5, 2", "//SUBSTRING() @R5@, ABCDEF, 6, 1",
                  "//SUBSTRING() @R6@, ABCDEF, 7, 1", "//SUBSTRING() @R7@, ABCDEF, 2, -1",
                  "//SUBSTRING() @R8@, ABCDEF, 4, 100", "//SUBSTRING() @R9@, ABCDEF, $2, 2"},
                 {},
                 {},
                 {{"@R1@", "BCD"}, {"@R2@", "bcd"}, {"@R3@", "AB"}, {"@R4@", "AB"}, {"@R5@", "F"}, {"@R6@", "0.00"},
                  {"@R7@", "0.00"}, {"@R8@", "DEF"}, {"@R9@", "BC"}}});
    // Six failing lines give twelve errors; //SUBSTRING() @R@, ABC alone raises five. 3.00 and 2Y
    // fail as positions, and //STRPOS() @p@,ABC,B still succeeds with 2 despite the lowercase
    // name.
    c.push_back({"StringErrors",
                 {kOff, "//DIM @P@", "//DIM @R@", "//DIM @N@", "//SET @R@ = old", "//STRPOS() @P@, ABC",
                  "//SUBSTRING() @R@, ABC", "//STRLEN()", "//STRPOS() @Q@, A, B", "//STRPOS() @p@,ABC,B",
                  "//SET @N@ = 3", "//SUBSTRING() @R@, ABCDEF, @N@, 2Y", "//SUBSTRING() @q@, A, 1, 1"},
                 {"Error->StrPos() Missing String to test Parameter.", "Error->StrPos() Missing Search String Parameter.",
                  "Error->SubString() Missing String to test Parameter.", "Error->StrPos() Missing beginning index Parameter.",
                  "Error->StrPos() Missing ending index Parameter.",
                  "Error->SubString() Starting Position is not an valid number ().",
                  "Error->SubString() Ending Position is not an valid number (ABC).",
                  "Error->Strlen() cannot be stored in() Variable not defined?",
                  "Error->StrPos() cannot be stored in(@Q@) Variable not defined?",
                  "Error->SubString() Starting Position is not an valid number (3.00).",
                  "Error->SubString() Ending Position is not an valid number (2Y).",
                  "Error->SubString() cannot be stored in(@q@) Variable not defined?"},
                 {"wiretalk: Error->StrPos() Missing String to test Parameter.",
                  "wiretalk: Error->StrPos() Missing Search String Parameter.",
                  "wiretalk: Error->SubString() Missing String to test Parameter.",
                  "wiretalk: Error->StrPos() Missing beginning index Parameter.",
                  "wiretalk: Error->StrPos() Missing ending index Parameter.",
                  "wiretalk: Error->SubString() Starting Position is not an valid number ().",
                  "wiretalk: Error->SubString() Ending Position is not an valid number (ABC).",
                  "wiretalk: Error->Strlen() cannot be stored in() Variable not defined?",
                  "wiretalk: Error->StrPos() cannot be stored in(@Q@) Variable not defined?",
                  "wiretalk: Error->SubString() Starting Position is not an valid number (3.00).",
                  "wiretalk: Error->SubString() Ending Position is not an valid number (2Y).",
                  "wiretalk: Error->SubString() cannot be stored in(@q@) Variable not defined?"},
                 // The failed start and length count as 0: an empty piece.
                 {{"@P@", "2.00"}, {"@R@", "0.00"}}});
    // Without kOff only the first of the two StrPos errors appears, and X is not sent.
    c.push_back({"StringErrorEndsTheRun", {"//DIM @P@", "//STRPOS() @P@, ABC", "X"},
                 {"Error->StrPos() Missing String to test Parameter."},
                 {"wiretalk: Error->StrPos() Missing String to test Parameter."}, {}});
    // ---- fields
    c.push_back({"ParseOutParameter",
                 {"//DIM @IN@", "//DIM @IN2@", "//DIM @IN3@", "//DIM @D@", "//DIM @DD@", "//DIM @F1@", "//DIM @F2@",
                  "//DIM @F3@", "//DIM @F4@", "//DIM @F5@", "//DIM @F6@", "//DIM @F7@", "//DIM @F8@", "//DIM @I@",
                  "//SET @IN@ = A, B ,C", "//SET @IN2@ = A,,B", "//SET @IN3@ = a::b::c", "//SET @D@ = ,",
                  "//SET @DD@ = ::", "//SET @I@ = 3",
                  "//PARSEOUTPARAMETER() @F1@, @IN@, @D@, 1", "//parseoutparameter() @f2@,@in@,@d@,2.7",
                  "//PARSEOUTPARAMETER() @F3@, @IN@, @D@, @I@", "//PARSEOUTPARAMETER() @F4@, @IN2@, @D@, 2",
                  "//PARSEOUTPARAMETER() @F5@, @IN2@, @D@, 3", "//PARSEOUTPARAMETER() @F6@, @IN3@, @DD@, 2",
                  "//PARSEOUTPARAMETER() @F7@, CONNECTIONSTRING, @D@, 2",
                  "//PARSEOUTPARAMETER() @F8@, @IN3@, @D@, 1",
                  "//IF (@I@ == 1) //PARSEOUTPARAMETER() @F1@, @IN@, @D@, 2",
                  "//STRLEN() @I@, //PARSEOUTPARAMETER() @F1@, @IN@, @D@, 2"},
                 {},
                 {},
                 {{"@F1@", "A"}, {"@F2@", "B"}, {"@F3@", "C"}, {"@F4@", "0.00"}, {"@F5@", "B"}, {"@F6@", "b"},
                  {"@F7@", "TESSEL_USB"}, {"@F8@", "a::b::c"},
                  // 40 characters, less 3 for @F1@ (A), plus 3 for @IN@ (A, B ,C), less 2 for @D@ (,); @F1@ kept A
                  {"@I@", "38.00"}}});
    // Each line fails once, and @F@ keeps old. A trailing comma reports index 0, 2,3 is not an
    // integer, and 4 exceeds the three fields of A, B ,C. The echo and log wording differ in every
    // row.
    c.push_back({"ParseOutParameterErrors",
                 {kOff, "//DIM @IN@", "//DIM @D@", "//DIM @F@", "//DIM @E@", "//SET @IN@ = A, B ,C", "//SET @D@ = ,",
                  "//SET @F@ = old", "//PARSEOUTPARAMETER() @NONE@, @X@, @Y@, 1", "//PARSEOUTPARAMETER()",
                  "//PARSEOUTPARAMETER() @F@, @E@, @D@, 1", "//PARSEOUTPARAMETER() @F@, @IN@, @E@, 1",
                  "//PARSEOUTPARAMETER() @F@, @IN@, @D@, 2,3", "//PARSEOUTPARAMETER() @F@, @IN@, @D@,",
                  "//PARSEOUTPARAMETER() @F@, @IN@, @D@, -1", "//PARSEOUTPARAMETER() @F@, @IN@, @D@, 4"},
                 {"Error: Result Parameter in //PARSEOUTPARAMETER() function (@NONE@) Not A Defined Variable.",
                  "Error: Result Parameter in //PARSEOUTPARAMETER() function () Not A Defined Variable.",
                  "Error: Input Parameter in //PARSEOUTPARAMETER() function (@E@) Not A Defined Variable Or is an "
                  "Empty String.",
                  "Error: Delimiter Parameter in //PARSEOUTPARAMETER() function (@E@) Not A Defined Variable Or is an "
                  "Empty String.",
                  "Error: Parameter Index Parameter in //PARSEOUTPARAMETER() function (2,3) is not a valid integer.",
                  "Error: Parameter Index Parameter in //PARSEOUTPARAMETER() function (0) is less than 1.",
                  "Error: Parameter Index Parameter in //PARSEOUTPARAMETER() function (-1) is less than 1.",
                  "Error: Parameter for Index Parameter in //PARSEOUTPARAMETER() function (4) in Input Variable (A, B "
                  ",C) could not be found."},
                 {"wiretalk: Error-> Result Parameter in //PARSEOUTPARAMETER()(@NONE@) Not A Definded Variable.",
                  "wiretalk: Error-> Result Parameter in //PARSEOUTPARAMETER()() Not A Definded Variable.",
                  "wiretalk: Error-> Input Parameter in //PARSEOUTPARAMETER()(@E@) Not A Definded Variable.",
                  "wiretalk: Error-> Delimiter Parameter in //PARSEOUTPARAMETER()(@E@) Not A Definded Variable.",
                  "wiretalk: Error-> Parameter Index Parameter in //PARSEOUTPARAMETER()(2,3) is not a valid integer.",
                  "wiretalk: Error-> Parameter Index Parameter in //PARSEOUTPARAMETER()(0) is less than 1.",
                  "wiretalk: Error-> Parameter Index Parameter in //PARSEOUTPARAMETER()(-1) is less than 1.",
                  "wiretalk: Error-> Parameter for Index Parameter in //PARSEOUTPARAMETER() function (4) in Input "
                  "Variable (A, B ,C) could not be found."},
                 {{"@F@", "old"}}});
    // ---- messages, labels, modes
    c.push_back({"PrintAndLabels",
                 {"//DIM @X@", "//SET @X@ = there", "//print Hello @X@", "//PRINT", "//LABEL a", "//LABEL B",
                  "//PRINT x", "//SETLABELDELIMITER  = ", "//LABEL c", "//PRINT y", "//LABEL d", "//CLEARLABEL()",
                  "//PRINT z", "//LABEL temp", "Q", "//PAUSESCRIPTFORREPLY()", "//LABEL left"},
                 {"Hello there", "A: B: x", "C = y", "z", "TEMP = 25.0"},
                 {},
                 {},
                 {"Q"},
                 {{"Q", {"25.0"}, 20}},
                 [](TTerminalForm& f) {
                     // Queued labels are upper-cased and joined ahead of the next output line,
                     // giving A: B: x with the default delimiter. //CLEARLABEL() drops d, and a
                     // reply takes a label too, giving TEMP = 25.0.
                     EXPECT_EQ(f.OutputLabel, "LEFT = ");  // stays queued after the run
                     // From //SETLABELDELIMITER  = only one space before the = is kept, plus the
                     // one after it, which gives C = y.
                     EXPECT_EQ(f.LabelDelimiter, " = ");
                 }});
    // The last form, with nothing after =, leaves an empty caption.
    c.push_back({"AppTitleForms", {"//SET APPTITLE =Run 5", "//SET APPTITLE = X", "//SET APPTITLE ="}, {}, {}, {}, {}, {},
                 [](TTerminalForm& f) { EXPECT_EQ(f.Caption, ""); }});
    // One character after = is skipped, so the R is lost when no space follows.
    c.push_back({"AppTitleSkipsOneCharacter", {"//SET APPTITLE =Run 5"}, {}, {}, {}, {}, {},
                 [](TTerminalForm& f) { EXPECT_EQ(f.Caption, "un 5"); }});
    // The hidden reply still uses up the label gone, and ONX counts as on. So only the second
    // reply r shows, and it has no label.
    c.push_back({"ReplyEcho",
                 {"//REPLYECHO OFF", "//LABEL gone", "Q", "//PAUSESCRIPTFORREPLY()", "//REPLYECHO ONX", "Q",
                  "//PAUSESCRIPTFORREPLY()"},
                 {"r"},
                 {},
                 {},
                 {"Q", "Q"},
                 {{"Q", {"r"}, 20}},
                 [](TTerminalForm& f) { EXPECT_EQ(f.OutputLabel, ""); }});
    // After //HOME() on an empty terminal, b replaces a.
    c.push_back({"HomeOnAnEmptyTerminal", {"//CLEARTERMINAL()", "//HOME()", "//PRINT a", "//PRINT b"}, {"b"}, {}, {}});
    c.push_back({"LineZeroOnAnEmptyTerminal", {"//CLEARTERMINAL()", "//SETTERMINALLINE() 0", "//PRINT a", "//PRINT b"},
                 {"a", "b"}, {}, {}});
    // The expected lines record where each target puts the next print: 1, an out-of-range 999,
    // 2.75, a non-number, -1, and //HOME() with a trailing space.
    c.push_back({"SetTerminalLine",
                 {"//PRINT l0", "//PRINT l1", "//PRINT l2", "//PRINT l3", "//SETTERMINALLINE() 1", "//PRINT X",
                  "//SETTERMINALLINE() 999", "//PRINT Y", "//DIM @ROW@", "//SET @ROW@ = 2.75", "//SETTERMINALLINE() @ROW@",
                  "//PRINT Z", "//SET @ROW@ = ABC", "//SETTERMINALLINE() @ROW@", "//PRINT W", "//SET @ROW@ = -1",
                  "//SETTERMINALLINE() @ROW@", "//PRINT V", "//HOME() ", "//PRINT U"},
                 {"l0", "X", "Z", "W", "Y", "V", "U"},
                 {},
                 {}});
    // The lowercase name is accepted, the answer replaces Al, and the run goes on to send A.
    c.push_back({"InputQueryOk",
                 {"//DIM @NAME@", "//SET @NAME@ = Al", "//INPUTQUERY() @name@, Enter your name", "A"},
                 {},
                 {},
                 {{"@NAME@", "Bob"}},
                 {"A"},
                 {},
                 {},
                 [](kvui::FakeUi& ui) { ui.answerInput(true, "Bob"); }});
    // Cancelling leaves Al and ends the run, so A is not sent.
    c.push_back({"InputQueryCancel",
                 {"//DIM @NAME@", "//SET @NAME@ = Al", "//INPUTQUERY() @NAME@, Enter your name", "A"},
                 {},
                 {},
                 {{"@NAME@", "Al"}},
                 {},
                 {},
                 {},
                 [](kvui::FakeUi& ui) { ui.answerInput(false); }});
    // A missing prompt, and a prompt with no variable name, give the same error.
    c.push_back({"InputQueryErrors",
                 {kOff, "//INPUTQUERY() @NAME@", "//INPUTQUERY() ENTER NAME, PLEASE"},
                 {"Error: Invalid InputQuery() specified!", "Error: Invalid InputQuery() specified!"},
                 {"wiretalk: Invalid InputQuery() specified!", "wiretalk: Invalid InputQuery() specified!"},
                 {}});
    // //DELAY X echoes its error and then a trace of the line with the delay shown as 0. //CLEAR
    // LOGS then empties the Error log.
    c.push_back({"ClearLogs", {kOff, "//DELAY X", "//CLEAR LOGS"},
                 {"Error: Delay digit parameter error.", "In Script [2 of 3] -> //DELAY 0"}, {}, {}});
    // Disabling twice changes nothing more than once. The delay error is still echoed but not
    // logged.
    c.push_back({"LoggerSwitches", {"//LOGGER DISABLED", "//LOGGER DISABLED", "//DELAY X"},
                 {"Error: Delay digit parameter error."}, {}, {}, {}, {}, [](TTerminalForm& f) {
                     EXPECT_FALSE(f.EnableLogger.Checked);
                     EXPECT_FALSE(wiretalk::LoggingEnabled);
                     // No marker file is left in the app folder.
                     EXPECT_FALSE(std::filesystem::exists(wiretalk::AppFolder + "Enable Logger"));
                 }});
    // Enabling again after disabling restores logging, so the delay error is logged once more.
    c.push_back({"LoggerBackOn", {"//LOGGER DISABLED", "//LOGGER ENABLED", "//LOGGER ENABLED", "//DELAY X"},
                 {"Error: Delay digit parameter error."}, {"wiretalk: Error->Delay digit parameter error."}, {}, {}, {},
                 [](TTerminalForm& f) {
                     EXPECT_TRUE(f.EnableLogger.Checked);
                     // The marker file exists again, and it is empty.
                     EXPECT_EQ(kvtest::readFile(wiretalk::AppFolder + "Enable Logger"), "");
                 }});
    // The //IF runs because an unset @C@ reads as 0. The first //DELAY error, with echo off, shows
    // only its trace line. The second, with echo and cancel back on, is echoed and ends the run
    // before X.
    c.push_back({"WindowSwitches",
                 {"//CANCELBUTTON HIDE()", "//APP MINIMIZE()", "//DIM @C@", "//DIM @M@",
                  "//IF (@C@ == 0) //SET @C@ = 1", "//CANCELBUTTON SHOW()", "//APP RESTORE()", "//ECHOSCRIPTERRORS OFF",
                  "//CANCELSCRIPTONERROR OFF", "//DELAY X", "//ECHOSCRIPTERRORS ON", "//CANCELSCRIPTONERROR ON",
                  "//DELAY Y", "X"},
                 {"In Script [10 of 14] -> //DELAY 0", "Error: Delay digit parameter error."},
                 {"wiretalk: Error->Delay digit parameter error.", "wiretalk: Error->Delay digit parameter error."},
                 {{"@C@", "1.00"}}});
    // //CTIME() prints one time stamp line, and //SHOWMESSAGE adds nothing to the terminal.
    c.push_back({"CTimeAndShowMessage", {"//CTIME()", "//DIM @X@", "//SET @X@ = there", "//SHOWMESSAGE Hi @X@"},
                 {kStamp}, {}, {}, {}, {}, {}});
    return c;
}

// Names each instance after its case, so a failure points at the row.
std::string caseName(const testing::TestParamInfo<CommandCase>& info) { return info.param.name; }

}  // namespace

// Runs each case against the scripted instrument set up by ScriptTest.
class ScriptCommandFixtures : public ScriptTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(ScriptCommandFixtures, Run) {
    const CommandCase& c = GetParam();
    // The rules must be installed before run, because replies are produced while the script runs.
    link_.rules = c.rules;
    // Answers are queued before any dialog can be raised.
    if (c.answers) c.answers(*fake_.ui);
    form_->EchoLocal.Checked = false;
    form_->LineDelay = 0;
    run(c.script);
    TTerminalForm& f = *form_;
    EXPECT_FALSE(pump_->stalled);
    EXPECT_EQ(f.Terminal.Lines, c.terminal);
    EXPECT_EQ(logLines(log("Error")), c.errors);
    EXPECT_EQ(link_.sent, c.sent);
    // Variables not listed in the case are not checked.
    for (const auto& [name, value] : c.vars) EXPECT_EQ(f.GetVariable(name), value) << name;
    if (c.check) c.check(f);
    // Every case, including those ended by an error, must leave the script stopped.
    EXPECT_FALSE(f.ScriptRunning);
}

INSTANTIATE_TEST_SUITE_P(Commands, ScriptCommandFixtures, testing::ValuesIn(cases()), caseName);

// The questions the commands ask through the seams.
TEST_F(ScriptTest, CommandQuestions) {
    // The input answer is queued before the run. The //SHOWMESSAGE question comes first and needs
    // no answer.
    fake_.ui->answerInput(true, "Bob");
    form_->EchoLocal.Checked = false;
    form_->LineDelay = 0;
    run({"//DIM @X@", "//DIM @NAME@", "//SET @X@ = there", "//SET @NAME@ = Al", "//SHOWMESSAGE Hi @X@",
         "//INPUTQUERY() @NAME@, Enter @X@ name"});
    const auto q = fake_.ui->questions();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].kind, kvui::QuestionKind::Message);
    // The variable is replaced inside the message.
    EXPECT_EQ(q[0].text, "Hi there");
    EXPECT_EQ(q[1].kind, kvui::QuestionKind::Input);
    EXPECT_EQ(q[1].title, "Input Requested");
    // The prompt is upper-cased around the substituted lowercase value and keeps its leading
    // space.
    EXPECT_EQ(q[1].text, " ENTER there NAME");
    // The current value of @NAME@ is offered with the question.
    EXPECT_EQ(q[1].details, "Al");
}

TEST_F(ScriptTest, FileExists) {
    kvtest::writeFile(file("data.txt"), "x");
    std::filesystem::create_directory(file("folder"));
    form_->EchoLocal.Checked = false;
    form_->LineDelay = 0;
    // @R1@ gets TRUE even with @X@ between, so the result goes to the last parameter. A folder
    // gives FALSE. The literal path and the bare query fail, and kOff lets all three errors echo
    // without ending the run.
    run({kOff, "//DIM @F@", "//DIM @G@", "//DIM @D@", "//DIM @R1@", "//DIM @R2@", "//DIM @R3@", "//DIM @R4@",
         "//SET @F@ = " + file("data.txt"), "//SET @G@ = " + file("DATA.TXT"), "//SET @D@ = " + file("folder"),
         "//FILEEXISTS? @F@, @X@, @R1@", "//fileexists? @g@, @r2@", "//FILEEXISTS? @D@, @R3@",
         "//FILEEXISTS? C:\\DATA.TXT, @R4@", "//FILEEXISTS?"});
    EXPECT_EQ(form_->GetVariable("@R1@"), "TRUE");
    EXPECT_EQ(form_->GetVariable("@R2@"), "TRUE");  // the letter case of a name does not matter
    EXPECT_EQ(form_->GetVariable("@R3@"), "FALSE");
    // @R4@ is set to FALSE even though its line failed.
    EXPECT_EQ(form_->GetVariable("@R4@"), "FALSE");
    EXPECT_EQ(form_->Terminal.Lines,
              (Lines{"Error->Path is null on FileExists query (check variable -> [C:\\DATA.TXT])",
                     "Error->Path is null on FileExists query (check variable -> [])",
                     "Error->Result output cannot be set as parameter (//FILEEXISTS?) is not a variable."}));
}
