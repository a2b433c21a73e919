/*
 * Turns parsed options into a CommandLine, starts scans through the subject's oracle, and writes
 * the scan result to a file once the scan ends. SetOutputRequest stores the path and mode, then
 * starts a scan with every medium enabled and the query flag off. ScanEnd is called again and
 * again: while the oracle's step() returns false it only reports progress. When step() returns
 * true it writes the device list text (mode 1, from -s) or the serialized tree (mode 2, from -t),
 * clears the mode and asks for the program to end.
 */
#include "tools/devcensus/core/Enumerator.h"

#include <cstdio>
#include <cstdlib>

#include "platform/AtomicSave.h"

namespace devcensus {

// Each option's left column is padded, or cut, to 34 characters before the description.
std::string HelpText() {
    auto option = [](const std::string& column, const std::string& description) {
        std::string line = column;
        line.resize(34, ' ');
        return line + description + "\n";
    };
    return std::string("devcensus help\n") + "Example: devcensus -p -s results.txt\n" + "option flag(s):\n" +
           option("-?", "display the usage information") +
           option("-p", "passive mode (used in conjustion with -t, or -s)") +
           option("-o Owner hWnd", "specifies the hwnd owner") +
           option("-s string file", "scan all Media and drop the results into a string file") +
           option("-t Device Info Tree File",
                  "scan all Media and drop the results into a (dit) file (cannot use if -s has been specified)");
}

// -s wins when both -s and -t are given. The owner goes through atol, so text that is not a number
// gives 0 while hasOwner is still set.
CommandLine ReadCommandLine(const std::map<char, std::string>& options) {
    CommandLine c;
    c.help = options.count('?') > 0;
    c.passive = options.count('p') > 0;
    auto o = options.find('o');
    if (o != options.end()) {
        c.hasOwner = true;
        c.owner = std::atol(o->second.c_str());
    }
    auto s = options.find('s');
    auto t = options.find('t');
    if (s != options.end()) {
        c.outputMode = 1;
        c.outputPath = s->second;
    } else if (t != options.end()) {
        c.outputMode = 2;
        c.outputPath = t->second;
    }
    return c;
}

std::string DeviceListBytes(DeviceInfoTree& tree) { return tree.DeviceListText(); }

// The lock is held across Serialize and the copy, so the bytes are copied before unlocking; a null
// result gives an empty string.
std::string DeviceTreeBytes(DeviceInfoTree& tree) {
    tree.Lock();
    uint32_t length = 0;
    const uint8_t* bytes = tree.Serialize(&length);
    std::string out = bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
    tree.Unlock();
    return out;
}

// An empty path fails without calling saveFile.
bool WriteOutputFile(const std::string& path, const std::string& bytes) {
    return !path.empty() && kvplat::saveFile(path, bytes);
}

Enumerator::Enumerator(ScanSubject* subject) : subject_(subject) {}

// Media past the end of enabledMedia are disabled. Subjects are notified only after the oracle is
// set up.
void Enumerator::StartScan(const std::vector<bool>& enabledMedia, bool query) {
    ScanOracle* oracle = subject_->GetOracle();
    oracle->setQueryFlag(query ? 1 : 0);
    for (int i = 0; i < oracle->mediaCount(); ++i)
        oracle->medium(i)->setEnabled(static_cast<size_t>(i) < enabledMedia.size() && enabledMedia[static_cast<size_t>(i)]);
    subject_->Notify(scanevent::kStartScan, oracle);
}

void Enumerator::SetOutputRequest(const std::string& path, int mode) {
    outputPath_ = path;
    outputMode_ = mode;
    StartScan(std::vector<bool>(static_cast<size_t>(subject_->GetOracle()->mediaCount()), true), false);
}

ScanEndResult Enumerator::ScanEnd() {
    ScanEndResult r;
    ScanOracle* oracle = subject_->GetOracle();
    // Not finished: only the oracle's progress is filled in.
    if (!oracle->step()) {
        r.progress = oracle->getProgress();
        return r;
    }
    r.complete = true;
    r.status = kStatusReady;
    r.progress = 0;
    if (outputMode_ == 1 || outputMode_ == 2) {
        DeviceInfoTree& tree = *oracle->getTree();
        const std::string bytes = outputMode_ == 1 ? DeviceListBytes(tree) : DeviceTreeBytes(tree);
        // Mode 2 skips writing an empty tree, while mode 1 writes even empty text; the write's
        // result is ignored. Clearing the mode keeps a later ScanEnd from writing again.
        if (outputMode_ == 1 || !bytes.empty()) WriteOutputFile(outputPath_, bytes);
        outputMode_ = 0;
        r.endProgram = true;
    }
    return r;
}

}  // namespace devcensus
