// Every error text of the script commands, echo and log, byte for byte and in
// their order; each row run twice: as a script starts (errors echoed, the
// first one ends the run) and with //ECHOSCRIPTERRORS OFF and
// //CANCELSCRIPTONERROR OFF (only the log, and the script goes on).
#include "tools/wiretalk/core/tests/ScriptHarness.h"

using namespace wiretalk_test;
using Lines = std::vector<std::string>;

namespace {

// One error case: setup lines that must succeed, the line under test, and every echo and log pair
// it raises, in order.
struct ErrorRow {
    Lines setup;  // lines that raise no error
    // In both runs this line is followed by X, so the link shows whether the run went on.
    std::string line;
    std::vector<std::pair<std::string, std::string>> errors;  // echo text, log text
};

// Builds the common pair, where the log is the echo with the prefix wiretalk: added. Rows whose
// texts differ in other ways spell out both.
std::pair<std::string, std::string> w(const std::string& message) { return {message, "wiretalk: " + message}; }

// Built once and shared by every row. Several rows' setups define the same variables, @A@ and @R@,
// and each setup is expected to succeed every time.
const std::vector<ErrorRow>& rows() {
    static const std::vector<ErrorRow> r = {
        // variables
        {{}, "//SET X",
         {{"Error->Set command used to set variable but no variable name specified.",
           "wiretalk: Error->Set command used to set variable but no variable name specified."},
          {"Error->Set command used but no '=' specified.", "wiretalk: Error->Set command used but no '=' specified."}}},
        {{"//DIM @A@"}, "//@A@ /= 0",
         {{"Error: During Division Operation - Divide by Zero Error",
           "wiretalk: During Division Operation - Divide by Zero"}}},
        {{"//DIM @A@"}, "//DIM @A@", {{"Error: Unable to define variable.", "wiretalk: Unable to define variable."}}},
        {{}, "//GET 5",
         {{"Error->Get command used to set variable but no variable name specified.",
           "wiretalk: Error->Set command used to get variable but no variable name specified."}}},
        // conversions
        {{"//DIM @A@", "//SET @A@ = abc"}, "//TONUMBER() @A@", {w("Error->VALUE NOT A NUMBER Variable ->@A@ value was [abc]")}},
        {{}, "//TOTEXT() @A@", {w("Error->VARIABLE NOT FOUND Variable ->@A@ value was []")}},
        // strings
        {{"//DIM @R@"}, "//FILEEXISTS? X, @R@", {w("Error->Path is null on FileExists query (check variable -> [X])")}},
        {{"//DIM @F@", "//SET @F@ = nothing"}, "//FILEEXISTS? @F@, @R@",
         {w("Error->Result output cannot be set as parameter (@R@) is not a variable.")}},
        {{}, "//STRLEN() @L@, ABC", {w("Error->Strlen() cannot be stored in(@L@) Variable not defined?")}},
        {{}, "//STRPOS() @P@, ABC",
         {w("Error->StrPos() Missing String to test Parameter."), w("Error->StrPos() Missing Search String Parameter."),
          w("Error->StrPos() cannot be stored in(@P@) Variable not defined?")}},
        {{}, "//SUBSTRING() @S@, ABC",
         {w("Error->SubString() Missing String to test Parameter."), w("Error->StrPos() Missing beginning index Parameter."),
          w("Error->StrPos() Missing ending index Parameter."),
          w("Error->SubString() Starting Position is not an valid number ()."),
          w("Error->SubString() Ending Position is not an valid number (ABC)."),
          w("Error->SubString() cannot be stored in(@S@) Variable not defined?")}},
        // fields
        {{}, "//PARSEOUTPARAMETER() @R@,@I@,@D@,1",
         {{"Error: Result Parameter in //PARSEOUTPARAMETER() function (@R@) Not A Defined Variable.",
           "wiretalk: Error-> Result Parameter in //PARSEOUTPARAMETER()(@R@) Not A Definded Variable."}}},
        {{"//DIM @R@"}, "//PARSEOUTPARAMETER() @R@,@I@,@D@,1",
         {{"Error: Input Parameter in //PARSEOUTPARAMETER() function (@I@) Not A Defined Variable Or is an Empty String.",
           "wiretalk: Error-> Input Parameter in //PARSEOUTPARAMETER()(@I@) Not A Definded Variable."}}},
        {{"//DIM @R@", "//DIM @I@", "//SET @I@ = a;b"}, "//PARSEOUTPARAMETER() @R@,@I@,@D@,1",
         {{"Error: Delimiter Parameter in //PARSEOUTPARAMETER() function (@D@) Not A Defined Variable Or is an Empty "
           "String.",
           "wiretalk: Error-> Delimiter Parameter in //PARSEOUTPARAMETER()(@D@) Not A Definded Variable."}}},
        {{"//DIM @R@", "//DIM @I@", "//SET @I@ = a;b"}, "//PARSEOUTPARAMETER() @R@,@I@,@I@,X",
         {{"Error: Parameter Index Parameter in //PARSEOUTPARAMETER() function (X) is not a valid integer.",
           "wiretalk: Error-> Parameter Index Parameter in //PARSEOUTPARAMETER()(X) is not a valid integer."}}},
        {{"//DIM @R@", "//DIM @I@", "//SET @I@ = a;b"}, "//PARSEOUTPARAMETER() @R@,@I@,@I@,0",
         {{"Error: Parameter Index Parameter in //PARSEOUTPARAMETER() function (0) is less than 1.",
           "wiretalk: Error-> Parameter Index Parameter in //PARSEOUTPARAMETER()(0) is less than 1."}}},
        {{"//DIM @R@", "//DIM @I@", "//DIM @D@", "//SET @I@ = a;b", "//SET @D@ = ;"},
         "//PARSEOUTPARAMETER() @R@,@I@,@D@,3",
         {{"Error: Parameter for Index Parameter in //PARSEOUTPARAMETER() function (3) in Input Variable (a;b) could "
           "not be found.",
           "wiretalk: Error-> Parameter for Index Parameter in //PARSEOUTPARAMETER() function (3) in Input Variable "
           "(a;b) could not be found."}}},
        // messages
        {{}, "//INPUTQUERY() @A@", {{"Error: Invalid InputQuery() specified!", "wiretalk: Invalid InputQuery() specified!"}}},
        // files
        {{}, "//LOADFILE() X",
         {w("Error->Path is null on FileExists query (check variable -> [X])"), w("Error->File cannot be found ()"),
          w("Error->File cannot be opened()")}},
        {{}, "//RUNSCRIPT() NONE", {w("Error: Invalid Script File Name Specified! Can't find (NONE.TXT)")}},
        {{}, "//SAVE() A.EXE", {{"Error: Invalid File Name Specified!", "wiretalk: Invalid File Name Specified!"}}},
        {{}, "//SAVE() NO/A.TXT",
         {{"Error: Invalid File Name Specified! (NO/A.TXT)", "Error: Invalid File Name Specified! (NO/A.TXT)"}}},
        {{}, "//APPEND() A.LIB", {{"Error: Invalid File Name Specified!", "wiretalk: Invalid File Name Specified!"}}},
        {{}, "//APPEND() NO/A.TXT", {{"Error: Unable to Append File!", "wiretalk: Unable to Append File!"}}},
        // buttons and plot
        {{}, "//BUTTON BUTTON0,ENABLE", {w("Error->Invalid Button Specified (BUTTON0). Step Ignored.")}},
        {{}, "//PLOT MIN, LOW", {w("Error->New Limit Type for Plot is not a number (LOW)")}},
        {{}, "//PLOT SERIES1", {{"Error: Plot Function Missing Parameter(s)", "wiretalk: Error->Plot Function Missing Parameter(s)"}}},
        {{}, "//PLOT SERIES0, 1",
         {{"Error: Plot Function Invalid Series Name (SERIES0)", "wiretalk: Error->Plot Function Invalid Series Name (SERIES0)"}}},
        {{}, "//PLOT SERIES1, A, 1", {w("Error->X Value for Plot is not a number (A)")}},
        {{}, "//PLOT SERIES1, 1, B", {w("Error->Y Value for Plot is not a number (B)")}},
        // the runner's own
        {{}, "//DELAY X", {{"Error: Delay digit parameter error.", "wiretalk: Error->Delay digit parameter error."}}},
    };
    return r;
}

}  // namespace

// Every row runs twice on the same form, so the terminal, the logs and the sent lines are cleared
// before each run.
TEST_F(ScriptTest, ErrorTexts) {
    form_->EchoLocal.Checked = false;
    form_->LineDelay = 0;
    for (const ErrorRow& row : rows()) {
        // As a script starts: the first error echoed and logged, and the end.
        clearLogs();
        form_->Terminal.Clear();
        link_.sent.clear();
        Lines script = row.setup;
        script.push_back(row.line);
        script.push_back("X");
        run(script);
        // Only the first error is echoed and logged, because cancel-on-error ends the run right
        // there.
        EXPECT_EQ(form_->Terminal.Lines, Lines{row.errors[0].first}) << row.line;
        EXPECT_EQ(logLines(log("Error")), Lines{row.errors[0].second}) << row.line;
        // The run ends before X, so nothing is sent.
        EXPECT_EQ(link_.sent, Lines{}) << row.line;

        // Neither echoed nor ending: every error logged, in order, and the next
        // line sent (no trace of //DELAY without //VERBOSE).
        clearLogs();
        form_->Terminal.Clear();
        link_.sent.clear();
        script = {"//ECHOSCRIPTERRORS OFF", "//CANCELSCRIPTONERROR OFF", "//VERBOSE OFF"};
        script.insert(script.end(), row.setup.begin(), row.setup.end());
        script.push_back(row.line);
        script.push_back("X");
        run(script);
        Lines logs;
        // The expected log is the log text of every error in the row, in order.
        for (const auto& e : row.errors) logs.push_back(e.second);
        // With echo off, nothing reaches the terminal.
        EXPECT_EQ(form_->Terminal.Lines, Lines{}) << row.line;
        EXPECT_EQ(logLines(log("Error")), logs) << row.line;
        // X reaching the link proves the run went on past the failing line.
        EXPECT_EQ(link_.sent, Lines{"X"}) << row.line;
    }
}
