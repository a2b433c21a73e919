// The environment LM gets as a process in the run family's tests: the
// offscreen platform on a 1024 x 768 screen at 96 dpi, its questions
// answered (by default) from an empty answer file whose log is
// "<folder>/answers.log", and the folder as its TMP.
#pragma once

#include "testkit/TempDir.h"

#include <cstdlib>
#include <string>

namespace kvruntest {

inline void lmProcessEnvironment(const std::string& folder) {
    const std::string screen = folder + "/screen.json";
    kvtest::writeFile(screen, "{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": 1024, \"height\": "
                              "768, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 1);
    kvtest::writeFile(folder + "/answers", "");
    setenv("KV_UI_SCRIPT", (folder + "/answers").c_str(), 1);
    setenv("KV_UI_LOG", (folder + "/answers.log").c_str(), 1);
    setenv("TMP", folder.c_str(), 1);
    unsetenv("TEMP");
}

}  // namespace kvruntest
