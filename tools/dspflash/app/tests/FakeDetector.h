// A detector for the update procedures: it records every command and call,
// answers from a table, and can fail a save or raise a hardware error.
#pragma once

#include "tools/dspflash/app/Updater.h"

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace dspflash_test {

// Implements the detector session by recording: each command and identity call is appended to
// calls in the order it arrives, so a test can compare the whole sequence or count one entry with
// count().
struct FakeDetector : dspflash::DetectorSession {
    bool opened = false;
    // Decides what open() stores in opened and returns; a test sets it false to make every
    // connection attempt fail.
    bool opens = true;
    std::vector<std::string> calls;  // commands and identity calls in order
    // Answers for query(); any command not in the table gets "***:0000".
    std::map<std::string, std::string> replies{{"ve?", "13.00A"}, {"ec", "***:4400"}};
    // Returned by queryList() for every command that does not raise.
    std::vector<std::string> ruReply{"***:0000"};
    // queryList() throws for this command whatever it is asked, while query() throws only when
    // errorCheck is true.
    std::string raiseOn;  // a command answered with a hardware error
    bool serialSaveFails = false, systemSaveFails = false;

    bool isOpen() override { return opened; }
    bool open(const std::string& cs) override {
        calls.push_back("open " + cs);
        opened = opens;
        return opened;
    }
    void close() override { opened = false; }
    // Records "open stored" and follows the same opens rule as open().
    bool ensureConnection(bool) override { return open("stored"); }
    std::vector<std::string> queryList(const std::string& command, int) override {
        calls.push_back(command);
        if (command == raiseOn) throw std::runtime_error("No reply from the instrument to " + command);
        return ruReply;
    }
    std::string query(const std::string& command, int, bool errorCheck, const std::string&) override {
        calls.push_back(command);
        if (command == raiseOn && errorCheck) throw std::runtime_error("*ER:12 to " + command);
        auto it = replies.find(command);
        return it == replies.end() ? "***:0000" : it->second;
    }
    bool saveSerialNumbers() override {
        calls.push_back("saveSN");
        return !serialSaveFails;
    }
    bool saveSystemInfo() override {
        calls.push_back("saveSystem");
        return !systemSaveFails;
    }
    bool saveModuleInfo() override {
        calls.push_back("saveDM");
        return true;
    }
    void restoreSerialNumbers(bool) override { calls.push_back("restoreSN"); }
    void rehome(bool) override { calls.push_back("rehome"); }
    bool restoreSystemInfo(bool saveConstants) override {
        calls.push_back(saveConstants ? "restoreSystem+sc" : "restoreSystem");
        return true;
    }
    bool restoreModuleInfo(bool saveConstants) override {
        calls.push_back(saveConstants ? "restoreDM+mc" : "restoreDM");
        return true;
    }
    // The restore-all as the session runs it, in calls: the dialog's choice
    // (when a chooser is set) decides "restoreDM" and "rehome".
    void restoreAll(bool withModule) override {
        calls.push_back(withModule ? "restoreAll+DM" : "restoreAll");
        // Uses operator[], so a missing "ec" entry is inserted as an empty reply and selects the
        // other branch.
        const bool vireo4 = replies["ec"] == "***:4400";
        if (vireo4) {
            items.EnableVireo4Items();
        } else {
            items.EnableHarwickItems();
            if (uncheckSaveDM) uncheckSaveDM();
        }
        // Only when a chooser is set: "restoreSystem" is always recorded, "restoreDM" needs
        // withModule and the module-records box, and "rehome" needs the rehome box, both only on
        // the vireo4 branch.
        if (chooseRestoreItems) {
            chooseRestoreItems(vireo4);
            calls.push_back("restoreSystem");
            if (vireo4 && withModule && items.vireo4ModuleRecords.checked) calls.push_back("restoreDM");
            if (vireo4 && items.vireo4Rehome.checked) calls.push_back("rehome");
        }
        // Goes through query() with the error check on, so setting raiseOn to "in" makes
        // restoreAll throw here.
        query("in", 2, true, "");
    }
    dspflash::RestoreItems items;
    dspflash::RestoreItems& restoreItems() override { return items; }
    std::vector<std::string> side;  // commands of sendToInstrument, "cs: cmd"
    void sendToInstrument(const std::string& cs, const std::vector<std::string>& commands) override {
        for (const auto& c : commands) side.push_back(cs + ": " + c);
    }
    std::string versionFromFileName(const std::string& name) override {
        // "C_13_00A.A00" -> "13_00A"
        std::string v = name.substr(2);
        return v.substr(0, v.find('.'));
    }
    int count(const std::string& c) const {
        int n = 0;
        // Each exact match adds 1, since the bool converts to 0 or 1.
        for (const auto& x : calls) n += x == c;
        return n;
    }
};

// Counts each programFlash call, runs the during hook inside it, and returns whatever error text
// the test put in.
struct FakeFlasher : dspflash::Flasher {
    std::string error;
    int runs = 0;
    dspflash::FlashOptions options;
    void setOptions(const dspflash::FlashOptions& o) override { options = o; }
    // Lets a test change detector state while the flash is in progress.
    std::function<void()> during;  // runs while the flash "runs"
    std::string programFlash(const std::string&) override {
        ++runs;
        if (during) during();
        return error;
    }
};

}  // namespace dspflash_test
