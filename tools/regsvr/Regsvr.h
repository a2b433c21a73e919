// regsvr: registers a control library as an installer does. It loads the
// library and calls its DllRegisterServer, or with /u its
// DllUnregisterServer; the library writes (or removes) its class ids,
// ProgIDs and own path in the registry store of the user (KV_REGISTRY_DIR).
//
//   regsvr [/u] [/s] library
//
// /u unregisters, /s is silent (no message at all). Options may be given
// with '-' as well as '/', in any case; an argument of '/' or '-' and letters
// only is an option, anything else the library (an absolute path starts with
// '/' too). A relative library name is taken
// from the current folder, so the registry records an absolute path.
// The exit codes and the messages are those of the usual registration tool.
#pragma once

#include <string>
#include <vector>

namespace kvregsvr {

// Exit codes.
constexpr int kOk = 0;
constexpr int kFailArgs = 1;   // bad or missing arguments
constexpr int kFailLoad = 3;   // the library does not load
constexpr int kFailEntry = 4;  // the entry point is missing
constexpr int kFailCall = 5;   // the entry point reports a failure

struct Outcome {
    int exitCode = kOk;
    bool silent = false;   // /s: the message is not shown
    std::string message;   // the text the tool shows (success or failure)
};

// Runs the tool on its arguments (without the program name).
Outcome run(const std::vector<std::string>& args);

}  // namespace kvregsvr
