// Fuzz target for unitscout's own files: the findings file ("Findings.xls")
// and the three settings files, read as the enumerator reads them at start-up
// and on "Restore Results File". Whatever they hold, loading, building the
// scan list and saving the findings again must never crash, and the saved
// findings load again.
#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"
#include "testkit/FuzzFiles.h"

#include "ui/Seams.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_app;  // the program folder, with its separator

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_app = kvfuzz::makeScratchFolder("unitscout") + "/";
    setenv("KV_APP_DIR", g_app.c_str(), 1);
    kvui::installHeadlessSeams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace unitscout;
    const std::string& app = g_app;
    {
        // The bytes as a findings file, restored twice (the second time with
        // duplicates shown), then saved and restored again.
        kvfuzz::writeBytes(app + kFindingsFile, data, size);
        TMainScanner s;
        s.LoadFindingsFile(app + kFindingsFile);
        s.ShowDups.Checked = true;
        s.LoadFindingsFile(app + kFindingsFile);
        if (s.SaveFindingsFile(app + "again.xls")) {
            TMainScanner r;
            if (!r.LoadFindingsFile(app + "again.xls")) std::abort();
        }
    }
    {
        // The bytes as each settings file, with and without enhanced mode.
        for (const char* name : {kEnumeratorSettingsFile, kRS232SettingsFile, kUSBSettingsFile})
            kvfuzz::writeBytes(app + name, data, size);
        for (int enhanced = 0; enhanced < 2; ++enhanced) {
            if (enhanced) kvfuzz::writeBytes(app + kEnhancedModeMarker, data, 0);
            TMainScanner s;
            s.LoadSettingsFiles();
            LoggingEnabled = false;  // no logs pile up between runs
            s.BuildScanList();
        }
        std::remove((app + kEnhancedModeMarker).c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(app + "Logs", ec);
    return 0;
}
