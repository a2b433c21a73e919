/*
 * Simulates a Lumetra2e detector. start builds a property tree of functions and properties, saves
 * it to a temporary file and opens a device interface with it, either over the given connection or
 * over a loopback link that an Lt2eUsbPort joins to a simulated USB board. Each function call is
 * answered by a SimFunction, which finds the running instance through gCurrent. Each call re-reads
 * the switch file, takes plate values from the model or a fixed pattern, and passes relayed lines
 * to the SimCycler. start must succeed before functions are called, because they depend on
 * gCurrent and the registered handlers.
 */
#include "sim/lumetra2e/SimLumetra2e.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"
#include "communication/Mediums/SocketMedium.h"
#include "communication/utilities/StructuralUtils/KeyByteStream.h"
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "communication/utilities/StructuralUtils/Records.h"
#include "communication/utilities/StructuralUtils/SimpleRelationalTable.h"
#include "platform/AtomicSave.h"
#include "platform/Files.h"
#include "platform/Settings.h"
#include "sim/lumetra2e/Lt2eUsbPort.h"

namespace kvsim {
namespace {

using KBS = KeyByteStream;

// Set by start and cleared by the destructor only while it still points at that instance, so a
// newer instance's pointer is never wiped.
std::atomic<SimLumetra2e*> gCurrent{nullptr};

// The plate model's counts in a volt: the detector reports volts.
constexpr double kCountsPerVolt = 6553.5;

// Copies at most four column types and ignores the rest; setText accepts the result even when it
// is null.
PropTreeNode* makeNode(PropTree& tree, const char* name, const char* parent, uint8_t flags, uint32_t records,
                       std::vector<int> columns) {
    NodeTemplate t;
    t.name = name;
    t.parent = parent;
    t.flags = flags;
    t.recordCount = records;
    for (size_t i = 0; i < columns.size() && i < 4; ++i) t.columnTypes[i] = columns[i];
    return tree.CreateNode(t);
}

// SetValueFromText takes a NUL-terminated buffer, hence the copy. A missing node or record is
// ignored.
void setText(PropTreeNode* node, uint32_t record, uint32_t column, const std::string& value) {
    if (!node) return;
    std::vector<char> text(value.begin(), value.end());
    text.push_back('\0');
    if (Record* r = node->GetTable()->GetRecord(record)) r->SetValueFromText(text.data(), column);
}

// The results node, emptied, with one column of the type; null without one.
PropTreeNode* startResults(PropertyDI* device, int type) {
    PropTree* tree = device->GetTree();
    PropTreeNode* results = tree ? tree->Nodes().FindByName("Execution Results") : nullptr;
    // Null when there is no tree or no "Execution Results" node; every caller turns that into
    // fail.
    if (!results) return nullptr;
    FieldList fields;
    FieldDef column;
    column.SetName("Value");
    column.SetTypeWithPresets(type);
    fields.AddField(&column);
    results->GetTable()->SetFields(&fields);
    return results;
}

// Appends one record whose column 0 holds a copy of the raw bytes; a float result is 4 bytes, a
// double 8.
bool addResult(PropTreeNode* results, const void* bytes, uint32_t length) {
    Record* r = results->GetTable()->AddRecord();
    if (!r) return false;
    RecordValue v;
    if (!v.SetCopy(bytes, length)) return false;
    return r->SetValue(0, &v) != 0;
}

// Reads one column of record 0. The stored length must equal sizeof(T), so a value stored with 4
// bytes is refused as a uint16_t. memcpy avoids any alignment requirement.
template <typename T>
bool argument(PropTreeNode* node, uint32_t column, T& out) {
    Record* r = node->GetTable()->GetRecord(0);
    RecordValue* v = r ? r->GetValue(column) : nullptr;
    if (!v || !v->Data() || v->Length() != sizeof(T)) return false;
    std::memcpy(&out, v->Data(), sizeof(T));
    return true;
}

// Skips leading spaces and tabs and compares without regard to case; the word must end at the end
// of the line, a space, a tab or ';'. With the word "flash", "  FLASH 0" and "flash;" match, but
// "FLASH?" does not.
bool startsWithWord(const std::string& line, const std::string& word) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (line.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(line[i + k])) != std::toupper(static_cast<unsigned char>(word[k])))
            return false;
    const size_t end = i + word.size();
    return end == line.size() || line[end] == ' ' || line[end] == '\t' || line[end] == ';';
}

// One device function: the switches are read first; `drop` ends the process.
class SimFunction : public NodeFunction {
public:
    explicit SimFunction(std::string name) : name_(std::move(name)) {}
    // The argument is the PropertyDI that owns the tree; Run uses it for results and locking.
    int Initialise(void* argument) override {
        device_ = static_cast<PropertyDI*>(argument);
        return 1;
    }
    // The function's node, whose record 0 holds the call's arguments.
    bool Accept(PropTreeNode* node) override {
        node_ = node;
        return node != nullptr;
    }
    // Returns 1 on success and 0 through fail. The switches are read again on every call, so a
    // test can change the behaviour between calls.
    int Run() override {
        SimLumetra2e* sim = SimLumetra2e::current();
        if (!sim || !device_) return fail(__LINE__);
        const Lt2eSwitches sw = sim->switches();
        // Ends the process with status 3 at once, without any cleanup.
        if (sw.drop) _exit(3);
        // Held for the rest of the call, so the results table is not changed while others use the
        // tree.
        std::lock_guard<std::recursive_mutex> guard(device_->TreeLock());
        if (name_ == "Check Door") {
            PropTreeNode* results = startResults(device_, KBS::K_INT32);
            // Door open gives 1, closed gives 0, as an int32.
            const int32_t state = sw.doorOpen ? 1 : 0;
            return results && addResult(results, &state, sizeof state) ? 1 : fail(__LINE__);
        }
        if (name_ == "Plate Read") {
            PropTreeNode* results = startResults(device_, KBS::K_F32);
            if (!results) return fail(__LINE__);
            std::vector<float> values = sim->plateValues();
            // Sends the same values as doubles in a K_F64 column, and the short count is not
            // applied.
            if (sw.garble) {
                results = startResults(device_, KBS::K_F64);
                for (float v : values) {
                    const double d = v;
                    if (!results || !addResult(results, &d, sizeof d)) return fail(__LINE__);
                }
                return 1;
            }
            // Negative disables the trim. Parsed counts lie between 1 and 192, so "short 10" keeps
            // the first 10 values and "short 500" (clamped to 192) keeps all.
            if (sw.shortCount >= 0 && static_cast<size_t>(sw.shortCount) < values.size())
                values.resize(static_cast<size_t>(sw.shortCount));
            for (float v : values)
                if (!addResult(results, &v, sizeof v)) return fail(__LINE__);
            return 1;
        }
        if (name_ == "Read PMT") {
            uint16_t channel = 0, count = 0;
            if (!argument(node_, 0, channel) || !argument(node_, 1, count)) return fail(__LINE__);
            PropTreeNode* results = startResults(device_, KBS::K_F32);
            if (!results) return fail(__LINE__);
            const std::vector<float> plate = sim->plateValues();
            // Channel 0 takes the value at index 0 and any other channel the one at index 96, the
            // first well of the second block. count copies of that value are returned, so a count
            // of 0 gives an empty list.
            const float v = plate[channel ? 96 : 0];
            for (uint16_t i = 0; i < count; ++i)
                if (!addResult(results, &v, sizeof v)) return fail(__LINE__);
            return 1;
        }
        if (name_ == "Read 5V Ref Voltage") {
            PropTreeNode* results = startResults(device_, KBS::K_INT32);
            const int32_t millivolts = 5000;
            return results && addResult(results, &millivolts, sizeof millivolts) ? 1 : fail(__LINE__);
        }
        if (name_ == "Send HXC Msg") return relay(sim, sw);
        // "External LED", "LED On", "LED Off", "Reboot": one result, done
        // (the link carries no empty result list).
        PropTreeNode* results = startResults(device_, KBS::K_INT32);
        // "Read LED Voltage", which has no branch of its own, also ends here with the single
        // result 1.
        const int32_t done = 1;
        return results && addResult(results, &done, sizeof done) ? 1 : fail(__LINE__);
    }

private:
    // Records error 28 with the tag and source line, and returns 0 so callers can write `return
    // fail(__LINE__)`.
    int fail(int line) {
        error_.Set(28, "simlt2e", line);
        return 0;
    }

    // The text is cut at its first NUL or its stored length. The line is logged before the
    // switches are checked, so a refused relay still appears in the log. With relayFail and no
    // keyword every line fails; with keyword "NUKE", "nuke 1,2" fails but "NUKES" does not.
    int relay(SimLumetra2e* sim, const Lt2eSwitches& sw) {
        Record* r = node_->GetTable()->GetRecord(0);
        RecordValue* text = r ? r->GetValue(0) : nullptr;
        int32_t wanted = 0;
        uint16_t timeout = 0;
        if (!text || !text->Data() || !argument(node_, 1, wanted) || !argument(node_, 2, timeout)) return fail(__LINE__);
        const std::string line(static_cast<const char*>(text->Data()),
                               strnlen(static_cast<const char*>(text->Data()), text->Length()));
        sim->logRelay(timeout, wanted != 0, line);
        if (sw.relayFail && (sw.relayFailKeyword.empty() || startsWithWord(line, sw.relayFailKeyword))) return fail(__LINE__);
        // The cycler handles the line even when no answer is wanted, so its state changes either
        // way.
        const std::optional<std::string> answer = sim->cycler().handleLine(line);
        PropTreeNode* results = startResults(device_, KBS::K_STRING);
        if (!results) return fail(__LINE__);
        // No answer within the time-out (0 s counts as the shortest wait).
        if (wanted && !answer) return fail(__LINE__);
        // Without a reply wanted the result is empty text.
        const std::string answerText = wanted ? *answer : std::string();
        // The length includes the terminating NUL, so an empty answer is stored as one byte.
        return addResult(results, answerText.c_str(), static_cast<uint32_t>(answerText.size() + 1)) ? 1 : fail(__LINE__);
    }

    std::string name_;
    PropertyDI* device_ = nullptr;
    PropTreeNode* node_ = nullptr;
};

// Each factory below uses an index into this list, so the order ties a registered name to the name
// its function dispatches on.
const char* const kFunctions[] = {"Check Door", "External LED", "LED Off", "LED On", "Plate Read",
                                  "Read LED Voltage", "Read PMT", "Read 5V Ref Voltage", "Send HXC Msg", "Reboot"};

// One template instance per index, because the registry takes a plain function pointer with no
// context. nothrow gives null instead of throwing when allocation fails.
template <int I>
NodeFunction* makeFunction() {
    return new (std::nothrow) SimFunction(kFunctions[I]);
}

void registerFunctions() {
    RegisterNodeFunction(kFunctions[0], &makeFunction<0>);
    RegisterNodeFunction(kFunctions[1], &makeFunction<1>);
    RegisterNodeFunction(kFunctions[2], &makeFunction<2>);
    RegisterNodeFunction(kFunctions[3], &makeFunction<3>);
    RegisterNodeFunction(kFunctions[4], &makeFunction<4>);
    RegisterNodeFunction(kFunctions[5], &makeFunction<5>);
    RegisterNodeFunction(kFunctions[6], &makeFunction<6>);
    RegisterNodeFunction(kFunctions[7], &makeFunction<7>);
    RegisterNodeFunction(kFunctions[8], &makeFunction<8>);
    RegisterNodeFunction(kFunctions[9], &makeFunction<9>);
}

std::unique_ptr<PropTree> buildTree(const Lt2eOptions& o) {
    auto tree = std::make_unique<PropTree>(0);
    // The root node's first record holds the serial.
    setText(tree->Nodes().FindByName(PropTree::kDefaultRootName), 0, 0, o.serial);
    makeNode(*tree, "Check Door", "Functions", 0x07, 0, {});
    makeNode(*tree, "External LED", "Functions", 0x07, 1, {KBS::K_BOOL});
    makeNode(*tree, "LED Off", "Functions", 0x07, 0, {});
    makeNode(*tree, "LED On", "Functions", 0x07, 1, {KBS::K_UINT16, KBS::K_UINT16});
    makeNode(*tree, "Plate Read", "Functions", 0x07, 0, {});
    makeNode(*tree, "Read LED Voltage", "Functions", 0x07, 0, {});
    makeNode(*tree, "Read PMT", "Functions", 0x07, 1, {KBS::K_UINT16, KBS::K_UINT16});
    makeNode(*tree, "Read 5V Ref Voltage", "Functions", 0x07, 0, {});
    makeNode(*tree, "Send HXC Msg", "Functions", 0x07, 1, {KBS::K_STRING, KBS::K_BOOL, KBS::K_UINT16});
    makeNode(*tree, "Reboot", "Functions", 0x07, 0, {});
    makeNode(*tree, "LED Voltages", "Properties", 0xC1, 192, {KBS::K_F32});
    setText(makeNode(*tree, "LED Warmup Time", "Properties", 0xC1, 1, {KBS::K_UINT16}), 0, 0, "30");
    PropTreeNode* gains = makeNode(*tree, "PMT Gains", "Properties", 0xC1, 2, {KBS::K_F32});
    setText(gains, 0, 0, "0.9");
    setText(gains, 1, 0, "0.9");
    setText(makeNode(*tree, "PMT Read Time", "Properties", 0xC1, 1, {KBS::K_UINT16}), 0, 0, "19");
    setText(makeNode(*tree, "Software Version", "Properties", 0xC1, 1, {KBS::K_STRING}), 0, 0, o.version);
    return tree;
}

}  // namespace

// The cycler exists from construction, so plateValues and relays can query it.
SimLumetra2e::SimLumetra2e(Lt2eOptions options) : options_(std::move(options)) {
    cycler_ = std::make_unique<SimCycler>(options_.cycler);
}

// The USB port goes first: its pump and board stop while the device's link is still open.
SimLumetra2e::~SimLumetra2e() {
    usb_.reset();
    device_.reset();
    SimLumetra2e* self = this;
    gCurrent.compare_exchange_strong(self, nullptr);
}

SimLumetra2e* SimLumetra2e::current() { return gCurrent.load(); }

// A plate model is loaded first; a failure there returns before gCurrent is touched. gCurrent is
// set before the handlers are registered, since they look it up when run.
bool SimLumetra2e::start(std::string* error) {
    if (!options_.plateModel.empty()) {
        std::string why;
        if (!model_.load(options_.plateModel, &why)) {
            if (error) *error = "plate model: " + why;
            return false;
        }
        haveModel_ = true;
    }
    gCurrent = this;
    KVX_PM_PTDI::Register();
    registerFunctions();
    std::unique_ptr<PropTree> tree = buildTree(options_);
    const std::string treeFile = options_.filesFolder + "/.lt2e-tree.pt1";
    if (!SavePropTreeFile(*tree, treeFile.c_str())) {
        if (error) *error = "cannot write " + treeFile;
        return false;
    }
    // "usb;N" selects the USB path; any other connection text goes to openDevice unchanged.
    const bool usb = options_.connection.rfind("usb;", 0) == 0;
    const bool opened = usb ? startUsb(treeFile, error) : openDevice(options_.connection, treeFile, error);
    // The tree file is needed only while opening, so it is removed whether or not opening worked.
    std::remove(treeFile.c_str());
    if (!opened) return false;
    // A detector fresh from the factory holds an empty calibration list.
    const std::string hashes = options_.filesFolder + "/hashes";
    // An existing hashes file is kept; only a missing one is created, empty.
    if ((access(hashes.c_str(), F_OK) != 0 && !kvplat::saveFile(hashes, std::string())) ||
        !device_->AddFile(hashes.c_str(), "./dyes/hashes")) {
        if (error) *error = "cannot make " + hashes;
        return false;
    }
    return true;
}

bool SimLumetra2e::openDevice(const std::string& connection, const std::string& treeFile, std::string* error) {
    device_.reset(CreateDeviceInterface(KVX_PM_PTDI::kRegistryName));
    if (!device_) {
        if (error) *error = "no device interface";
        return false;
    }
    device_->SetFileFolder(options_.filesFolder.c_str());
    PropertyDI::Options open;
    open['c'] = connection;
    open['i'] = "Lumetra2e";
    open['t'] = treeFile;
    // The error text is read before device_ is reset. device_ is then left null, so the retry loop
    // in startUsb tries again.
    if (!device_->Open(open) || !device_->GetTree()) {
        if (error) *error = device_->GetError().GetText();
        device_.reset();
        return false;
    }
    return true;
}

bool SimLumetra2e::startUsb(const std::string& treeFile, std::string* error) {
    const std::string number = options_.connection.substr(4);
    char* end = nullptr;
    const long wanted = std::strtol(number.c_str(), &end, 10);
    // Only one digit is accepted: "usb;2" gives 2, while "usb;", "usb;12" and "usb;2x" are
    // refused.
    if (number.empty() || *end != '\0' || wanted < 0 || wanted > 9) {
        if (error) *error = "bad USB device number in " + options_.connection;
        return false;
    }
    // The device's link on a loopback port of its own; a port taken between
    // the look and the listen is tried again with another.
    std::string why;
    // After the loop this holds the port that opened, because the loop stops once device_ is set.
    int port = -1;
    for (int attempt = 0; attempt < 8 && !device_; ++attempt) {
        port = OSUTFreeLoopbackPort();
        if (port > 0) openDevice("ip;<127.0.0.1:" + std::to_string(port), treeFile, &why);
    }
    if (!device_) {
        if (error) *error = "the device's link did not open: " + why;
        return false;
    }
    usb_ = std::make_unique<Lt2eUsbPort>();
    const std::string folder = kvplat::deviceRegistryDir();
    kvplat::makeFolderPath(folder);
    // The process id keeps the device paths of simulators running at the same time apart.
    const std::string path = folder + "/lt2e-" + std::to_string(getpid());
    if (!usb_->start(path, port, &why)) {
        if (error) *error = why;
        usb_.reset();
        return false;
    }
    // The requested number must equal the board's index within its class. If another board of the
    // class was registered first, this one is index 1 and "usb;0" is refused.
    if (usb_->deviceIndex() != wanted) {
        if (error)
            *error = "the board is device " + std::to_string(usb_->deviceIndex()) + " of its class, not " +
                     std::to_string(wanted);
        usb_.reset();
        return false;
    }
    return true;
}

// Without a switch file, or when it cannot be read, the defaults are returned. Each line gives a
// key and a value, and later lines override earlier ones.
Lt2eSwitches SimLumetra2e::switches() {
    Lt2eSwitches sw;
    std::string text;
    if (options_.switchFile.empty() || !kvplat::readFileBounded(options_.switchFile, text, 64 * 1024)) return sw;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        // '#' starts a comment anywhere in a line; a line left with fewer than two words is
        // skipped.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string key, word;
        if (!(words >> key >> word)) continue;
        const long value = std::strtol(word.c_str(), nullptr, 10);
        if (key == "door") sw.doorOpen = value != 0;
        else if (key == "short") sw.shortCount = value < 1 ? 1 : static_cast<int>(value > 192 ? 192 : value);
        else if (key == "relayfail") {
            // A value starting with a digit turns the switch on or off, so "relayfail 0" is off.
            // Any other word turns it on with that word as the keyword, so "relayfail NUKE" fails
            // only lines starting with NUKE.
            const bool number = !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) != 0);
            sw.relayFail = !number || value != 0;
            if (!number) sw.relayFailKeyword = word;
        } else if (key == "garble") sw.garble = value != 0;
        else if (key == "drop") sw.drop = value != 0;
    }
    return sw;
}

void SimLumetra2e::logRelay(int timeout, bool reply, const std::string& line) {
    if (options_.relayLog.empty()) return;
    std::lock_guard<std::mutex> guard(logLock_);
    // The log is opened and closed on each call under logLock_, so each line is complete on disk.
    // A wanted reply with a time-out of 5 is written as "5 1 FLASH?".
    FILE* f = std::fopen(options_.relayLog.c_str(), "ab");
    if (!f) return;
    std::fprintf(f, "%d %d %s\n", timeout, reply ? 1 : 0, line.c_str());
    std::fclose(f);
}

std::vector<float> SimLumetra2e::plateValues() {
    std::vector<float> values(192);
    // Without a model, the value at index c*96+w is 1000*(c+1)+w; channel 1, well 5 is index 101
    // with 2005.
    if (!haveModel_) {
        for (int c = 0; c < 2; ++c)
            for (int w = 0; w < 96; ++w) values[static_cast<size_t>(c * 96 + w)] = static_cast<float>(1000 * (c + 1) + w);
        return values;
    }
    // Well w maps to row w/12 and column w%12+1, so well 13 is row 1, column 2. The model's counts
    // at the cycler's cycles done and block are divided by 6553.5, so 6553.5 counts read as 1.0 V.
    const SimCyclerStatus s = cycler_->status();
    for (int c = 0; c < 2; ++c)
        for (int w = 0; w < 96; ++w)
            values[static_cast<size_t>(c * 96 + w)] =
                static_cast<float>(model_.counts(w / 12, w % 12 + 1, c, s.cyclesDone, s.block) / kCountsPerVolt);
    return values;
}

}  // namespace kvsim
