// Fuzz target for wiretalk's script reader: a script file's bytes become the
// script's lines as Run Script reads them; every line is matched against the
// command table, its variable references are found, defined, set, converted
// and substituted, "//IF" conditions are evaluated and the line is handled
// as a captured reply. Whatever the script holds, none of it may crash, and
// the variable table never grows past its size.
#include "tools/wiretalk/core/ScriptCommands.h"
#include "tools/wiretalk/core/TTerminalForm.h"
#include "tools/wiretalk/core/TextUtil.h"
#include "testkit/FuzzFiles.h"

#include "ui/FakeSeams.h"
#include "ui/Seams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static kvui::FakeSeams fake;  // a clock standing still, default answers
    kvui::installSeams(fake.set());
    setenv("KV_APP_DIR", kvfuzz::makeScratchFolder("wiretalk").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wiretalk;
    TTerminalForm form;
    form.ResetScriptVariables();
    form.ClipboardMemo.SetText(std::string(reinterpret_cast<const char*>(data), size));
    const auto& table = ScriptCommands();
    const int lines = form.ScriptLineCount();
    for (int i = 0; i < lines && i < 512; ++i) {
        const std::string line = form.ScriptLine(i);
        const std::string up = text::upper(line);
        int matched = 0;
        for (const ScriptCommand& command : table) matched += CommandMatches(command, up) ? 1 : 0;
        (void)matched;
        const std::string ref = TTerminalForm::FindVariableReference(line);
        if (!ref.empty()) {
            form.DefineVariable(ref);
            form.SetVariable(ref, line, uint8_t(i & 3), i % 7 - 1);
            (void)form.GetVariable(ref);
            (void)form.ConvertVariable(ref, (i & 1) ? "TOINT" : "TOSTRING");
        }
        if (form.VariableCount() > kVariableTableSize) std::abort();
        (void)form.SubstituteVariables(line);
        (void)form.SubstituteVariables(line, TTerminalForm::Target::SaveDialog);
        if (up.rfind("//IF ", 0) == 0) {
            std::string rest;
            form.EvaluateCondition(up, line, rest);
        }
        (void)TTerminalForm::IsNumber(line);
        form.CaptureReply(line);
    }
    return 0;
}
