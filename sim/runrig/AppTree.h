// Application trees for tests and the demo: a folder laid out as an
// installation of the main program is, so LM (or a part of it) can run on it
// with KV_APP_DIR pointing there.
//
//   <root>/data/                       base data folder (the first-start
//                                      marker is left out on a first start)
//   <root>/logs/
//   <root>/utils/                      links to the tools (devcensus,
//                                      slopewise), the logger drain and the
//                                      log queue's library
//   <root>/instrument/<family>/opts    MachType, NickName, the geometry
//   <root>/instrument/<family>/dyes/
//   <root>/instrument/<family>/benchrun  link to the instrument server
//   <root>/instrument/<family>/<unit>/opts, dyes/   units on request
//   <root>/Users/<user>/...            profiles on request (Shared is made
//                                      by the program)
//
// Option files are written as the program writes them (CR LF lines).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvsim {

struct AppTreeUnit {
    std::string name;  // the unit folder (a serial number)
    std::vector<std::pair<std::string, std::string>> options;
};

struct AppTreeFamily {
    std::string folder;    // "lumetra2"
    std::string machType;  // "Lumetra2"
    std::string nickName;
    int rows = 8;
    int columns = 12;
    int colors = 2;
    std::vector<std::pair<std::string, std::string>> options;  // more keys of the family's opts
    std::vector<AppTreeUnit> units;
};

// The five families of an installation: "Lumetra", "lumetra2", "lumetra2e",
// "petilux", "vireo4".
std::vector<AppTreeFamily> defaultFamilies();

struct AppTreeSpec {
    std::string root;    // the application folder to make (made when missing)
    std::string binDir;  // the build's programs: benchrun, devcensus, slopewise, kvlogger, libsharehub.so
    std::vector<AppTreeFamily> families = defaultFamilies();
    std::vector<std::string> users;  // profile folders to make besides Shared
    bool firstStart = true;          // leave the first-start marker out of data/
    // Registers a control library of binDir ("libwellmap.so", "libcurvex.so")
    // in the registry store in force; empty: none registered.
    std::function<bool(const std::string& libraryPath)> registerLibrary;
};

// Makes the tree. False, with the reason, when a folder, file or link could
// not be made (links to programs missing from binDir are made all the same).
bool buildAppTree(const AppTreeSpec& spec, std::string* error = nullptr);

}  // namespace kvsim
