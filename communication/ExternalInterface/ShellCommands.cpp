/*
 * Implements a small command shell over property devices reached through IPC. RunShellLine splits
 * a line into words, creates the command named by the first word from a registry that
 * RegisterShellCommands fills, and runs it on a ShellState; until that registration, every word
 * prints "not supported". ShellState holds the position: level (the share list, a device's root,
 * or one of four categories), share (a 1-based index into shares, or 0 for none) and table. table
 * maps each share to a 1-based number in devices, or to 0 while unopened. Commands return 1 to
 * keep going.
 */
#include "communication/ExternalInterface/ShellCommands.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "communication/ExternalInterface/PropertyDI.h"
#include "communication/utilities/CreatorTable.h"
#include "communication/utilities/OSUtils.h"

namespace {

const char* const kShellCommandsResultsNode = "Execution Results";
// The order matters: category i is the level kShellProperties + i, in both cd and ls.
const char* const kCategories[] = {"Properties", "Functions", "Files", "Execution Results"};
const char* const kNotSupported = "This command is not supported\n";

CreatorTable<ShellCommandCreate>& ShellCommandsRegistry() {
    static CreatorTable<ShellCommandCreate> registry;
    return registry;
}

// For name "ls", title "list", synopsis "ls [file]" and lines {"a", "b"}, the page has NAME,
// SYNOPSIS and DESCRIPTION blocks. The two lines are joined by a newline and a tab, and the page
// ends in "(END)".
std::string Page(const char* name, const char* title, const char* synopsis, std::initializer_list<const char*> lines) {
    std::string page = "\nNAME\n\t";
    page += name;
    page += " - ";
    page += title;
    page += "\n\nSYNOPSIS\n\t";
    page += synopsis;
    page += "\n\nDESCRIPTION\n\t";
    bool first = true;
    for (const char* line : lines) {
        if (!first) page += "\n\t";
        page += line;
        first = false;
    }
    page += "\n\n(END)\n";
    return page;
}

// The node's table: column names, then every record or only record r (1-based).
void PrintTable(PropTreeNode* node, long record) {
    SimpleRelationalTable* table = node->GetTable();
    FieldList* fields = table->GetFields();
    for (uint32_t i = 0; i < fields->GetCount(); ++i) std::printf("%s\t", fields->GetField(i)->GetName());
    std::printf("\n");
    const uint32_t count = table->GetRecordCount();
    auto printRecord = [fields](Record* r) {
        for (uint32_t c = 0; c < fields->GetCount(); ++c) {
            std::string text;
            // A value that has no text form prints nothing, not even its tab.
            if (r->GetValueAsText(text, c)) std::printf("%s\t", text.c_str());
        }
        std::printf("\n");
    };
    if (record) {
        // record counts from 1, and 0 means all records, so negative or too-large values print
        // "out of boundary".
        if (record < 1 || static_cast<unsigned long>(record) > count) {
            std::printf("out of boundary\n");
            return;
        }
        if (Record* r = table->GetRecord(static_cast<uint32_t>(record - 1))) printRecord(r);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (Record* r = table->GetRecord(i)) printRecord(r);
}

// The names of the nodes whose parent is the named node, breadth-first.
void PrintChildren(PropTree* tree, const char* parent) {
    if (!tree || !parent) return;
    const std::string name = parent;
    // NextNode is called once with the parent to start the walk and then with null to go on. The
    // name comparison keeps only direct children.
    for (PropTreeNode* n = tree->NextNode(1, 0, parent); n; n = tree->NextNode(0, 0, nullptr))
        if (name == n->GetParentName()) std::printf("%s\n", n->GetName());
}

int ShareIndex(const ShellState& state, const std::string& name) {
    // The search is limited to kTableSize, so a found index is always valid for table.
    for (size_t i = 0; i < state.shares.size() && i < ShellState::kTableSize; ++i)
        if (state.shares[i] == name) return static_cast<int>(i);
    return -1;
}

// A whole decimal number, or false.
bool ParseLong(const std::string& text, long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // errno catches overflow and *end catches trailing text: "12" gives 12, while "12x" and ""
    // fail.
    if (errno || !end || *end) return false;
    *out = value;
    return true;
}

class LsCommand : public ShellCommand {
public:
    int Run(ShellState& state) override {
        const std::string arg = Argument();
        // At the share level, a share name lists the root children of that share's device, which
        // must be opened first.
        if (state.level == kShellShares) {
            if (arg.empty() || arg == "*") {
                for (const std::string& s : state.shares) std::printf("%s\n", s.c_str());
                return 1;
            }
            const int index = ShareIndex(state, arg);
            if (index < 0) {
                std::printf("Node Not Found\n");
                return 1;
            }
            if (!state.table[index]) {
                std::printf("Open Node First\n");
                return 1;
            }
            // table holds 1-based device numbers.
            PropertyDI* device = state.devices[state.table[index] - 1].get();
            std::lock_guard<std::recursive_mutex> guard(device->TreeLock());
            PropTree* tree = device->GetTree();
            if (tree) PrintChildren(tree, tree->Nodes().RootName());
            return 1;
        }
        PropertyDI* device = state.CurrentDevice();
        if (!device) return 1;
        std::lock_guard<std::recursive_mutex> guard(device->TreeLock());
        PropTree* tree = device->GetTree();
        if (!tree) return 1;
        if (state.level == kShellRoot) {
            if (arg.empty() || arg == "*") {
                PrintChildren(tree, tree->Nodes().RootName());
                return 1;
            }
            // A category name lists its nodes; any other word prints nothing.
            for (const char* category : kCategories)
                if (arg == category) PrintChildren(tree, category);
            return 1;
        }
        // Inside a category the argument is not read.
        PrintChildren(tree, kCategories[state.level - kShellProperties]);
        return 1;
    }
};

class CdCommand : public ShellCommand {
public:
    int Run(ShellState& state) override {
        const std::string arg = Argument();
        // cd alone returns to the share list.
        if (arg.empty()) {
            state.level = kShellShares;
            state.share = 0;
            return 1;
        }
        // The position is saved first, so a path with any bad piece leaves it unchanged.
        const ShellLevel level = state.level;
        const int share = state.share;
        size_t start = 0;
        // Pieces are split at slashes or backslashes, and empty ones are skipped. "s1/Functions"
        // enters share s1 and then Functions, and "../.." from a category goes to the root and
        // then to the shares.
        while (start <= arg.size()) {
            size_t end = arg.find_first_of("/\\", start);
            if (end == std::string::npos) end = arg.size();
            const std::string piece = arg.substr(start, end - start);
            start = end + 1;
            if (piece.empty()) continue;
            if (!Apply(state, piece)) {
                state.level = level;
                state.share = share;
                return 1;
            }
        }
        return 1;
    }

private:
    static bool Apply(ShellState& state, const std::string& piece) {
        if (state.level == kShellShares) {
            const int index = ShareIndex(state, piece);
            // Only an opened share can be entered. share becomes index + 1, so 0 can mean none.
            if (index < 0 || !state.table[index]) return false;
            state.level = kShellRoot;
            state.share = index + 1;
            return true;
        }
        if (state.level == kShellRoot) {
            if (piece == "..") {
                state.level = kShellShares;
                state.share = 0;
                return true;
            }
            for (int i = 0; i < 4; ++i) {
                if (piece == kCategories[i]) {
                    state.level = static_cast<ShellLevel>(kShellProperties + i);
                    return true;
                }
            }
            return false;
        }
        // From a category only ".." is accepted, and it leads back to the root.
        if (piece == "..") {
            state.level = kShellRoot;
            return true;
        }
        return false;
    }
};

class HelpCommand : public ShellCommand {
public:
    int Run(ShellState&) override {
        const std::string arg = Argument();
        // Without an argument each summary is listed; with one, the page of the exactly matching
        // name is printed.
        const std::vector<ShellHelpEntry>& table = ShellHelpTable();
        if (arg.empty()) {
            for (const ShellHelpEntry& e : table) std::printf("%s\n", e.summary);
            std::printf("\n\t help cmdName - for detailed info of cmdName\n\n");
            return 1;
        }
        for (const ShellHelpEntry& e : table) {
            if (arg == e.name) {
                std::printf("%s\n", e.page.c_str());
                return 1;
            }
        }
        std::printf("%s", kNotSupported);
        return 1;
    }
};

class OpenCommand : public ShellCommand {
public:
    int Run(ShellState& state) override {
        // Open works only at the share level and only on a share not yet opened.
        if (state.level != kShellShares) return 1;
        const std::string arg = Argument();
        const int index = ShareIndex(state, arg);
        if (index < 0 || state.table[index]) return 1;
        std::unique_ptr<PropertyDI> device(state.makeDevice ? state.makeDevice() : nullptr);
        if (!device) {
            std::printf("not suppose to open, PDIopen fail\n");
            return 1;
        }
        // The queue is the share name up to its first ':' or space.
        const std::string queue = arg.substr(0, arg.find_first_of(": "));
        PropertyDI::Options options;
        // Program "shell", pid 42 and share "q1" give "ipc;8192;shell//42:q1". ParseConnection
        // reads 8192 as the size and the rest as the address.
        options['c'] = "ipc;8192;" + state.programName + "//" + std::to_string(getpid()) + ":" + queue;
        options['r'] = "";
        // Ask for the device's tree: listing, setting and executing work on it.
        options['t'] = "";
        if (!device->Open(options)) {
            std::printf("not suppose to open, PDIopen fail\n");
            return 1;
        }
        state.devices.push_back(std::move(device));
        // The share records the new device's 1-based number.
        state.table[index] = static_cast<int>(state.devices.size());
        return 1;
    }
};

class CloseCommand : public ShellCommand {
public:
    int Run(ShellState& state) override {
        if (state.level != kShellShares) return 1;
        const int index = ShareIndex(state, Argument());
        if (index < 0 || !state.table[index]) return 1;
        const int number = state.table[index];
        // Erasing shifts later devices down by one, so table numbers above the closed one are
        // lowered: with 1, 2 and 3 open, closing 2 turns 3 into 2. The erased unique_ptr destroys
        // the device.
        state.devices.erase(state.devices.begin() + (number - 1));
        for (int& entry : state.table)
            if (entry > number) --entry;
        state.table[index] = 0;
        return 1;
    }
};

class GetCommand : public ShellCommand {
public:
    int Run(ShellState& state) override {
        if (state.level != kShellRoot && state.level != kShellProperties) return 1;
        long record = 0;
        // A final nonzero number is a record index, so "get Speed 2" prints record 2 of Speed.
        // "get Speed", or a final 0, prints all records.
        if (words_.size() > 1 && ParseLong(words_.back(), &record) && record != 0) words_.pop_back();
        else record = 0;
        const std::string name = Argument();
        // At the root, only the results node can be read.
        if (state.level == kShellRoot && name != kShellCommandsResultsNode) return 1;
        PropertyDI* device = state.CurrentDevice();
        if (!device) return 1;
        // In remote mode GetNode refreshes the node from the device first, and the lock is taken
        // afterwards for printing.
        PropTreeNode* node = device->GetNode(name.c_str());
        if (!node) return 1;
        std::lock_guard<std::recursive_mutex> guard(device->TreeLock());
        PrintTable(node, record);
        return 1;
    }
};

class SetCommand : public ShellCommand {
public:
    int Run(ShellState& state) override {
        if (state.level != kShellProperties) return 1;
        long line = 0, field = 0;
        // The command needs at least "set", one name word, "i,j" and a value; the pair is the word
        // before last.
        if (words_.size() < 4 || !ParsePair(words_[words_.size() - 2], &line, &field)) {
            std::printf("Please specify the line and field number\n");
            std::printf("\t set propName [line,field] newValue\n");
            return 1;
        }
        PropertyDI* device = state.CurrentDevice();
        if (!device) return 1;
        std::string value = words_.back();
        PropTreeNode copy;
        {
            std::lock_guard<std::recursive_mutex> guard(device->TreeLock());
            PropTree* tree = device->GetTree();
            if (!tree) return 1;
            PropTreeNode* node = nullptr;
            std::string name;
            // The name may span words: "set Max Speed 1,2 40" tries "Max", then "Max Speed", and
            // the first node found is used.
            for (size_t i = 1; i + 2 < words_.size() && !node; ++i) {
                if (i > 1) name += ' ';
                name += words_[i];
                node = tree->FindNode(name.c_str());
            }
            // A copy is edited, so the tree's node changes only through SetNode, which also sends
            // the change in remote mode.
            if (!node || !copy.Assign(*node)) return 1;
        }
        SimpleRelationalTable* table = copy.GetTable();
        // An empty table cannot be set.
        if (table->GetRecordCount() == 0) return 1;
        if (static_cast<unsigned long>(line) > table->GetRecordCount() ||
            static_cast<unsigned long>(field) > table->GetFields()->GetCount()) {
            std::printf("Out of boundary\n");
            return 1;
        }
        Record* record = table->GetRecord(static_cast<uint32_t>(line - 1));
        // The value gets its own writable, terminated buffer for SetValueFromText.
        std::vector<char> text(value.begin(), value.end());
        text.push_back('\0');
        if (!record || !record->SetValueFromText(text.data(), static_cast<uint32_t>(field - 1))) return 1;
        device->SetNode(&copy);
        return 1;
    }

private:
    // "i,j" with two numbers above 0.
    static bool ParsePair(const std::string& word, long* i, long* j) {
        const size_t comma = word.find(',');
        if (comma == std::string::npos) return false;
        return ParseLong(word.substr(0, comma), i) && ParseLong(word.substr(comma + 1), j) && *i > 0 && *j > 0;
    }
};

class ExecCommand : public ShellCommand {
public:
    int Run(ShellState& state) override {
        if (state.level != kShellFunctions) return 1;
        PropertyDI* device = state.CurrentDevice();
        if (!device) return 1;
        const std::string name = Argument();
        PropTreeNode copy;
        {
            std::lock_guard<std::recursive_mutex> guard(device->TreeLock());
            PropTree* tree = device->GetTree();
            PropTreeNode* node = tree ? tree->FindNode(name.c_str()) : nullptr;
            if (!node || !copy.Assign(*node)) return 1;
        }
        // The copy is executed without the lock held. Afterwards Execution Results is printed,
        // whatever the outcome.
        device->ExecNode(&copy);
        std::lock_guard<std::recursive_mutex> guard(device->TreeLock());
        PropTree* tree = device->GetTree();
        PropTreeNode* results = tree ? tree->FindNode(kShellCommandsResultsNode) : nullptr;
        if (results) PrintTable(results, 0);
        return 1;
    }
};

class ExitCommand : public ShellCommand {
public:
    // 0 is what ends the shell; every other command returns 1.
    int Run(ShellState&) override { return 0; }
};

template <typename T>
ShellCommand* Make() {
    return new (std::nothrow) T();
}

}  // namespace

ShellState::ShellState() {
    for (int& entry : table) entry = 0;
    // open makes its devices through this factory, which asks the device registry.
    makeDevice = [] { return CreateDeviceInterface("KVX_PM_PTDI"); };
    char path[PATH_MAX];
    // The program's file name is used by open in queue names. It stays empty when the module path
    // cannot be read.
    if (OSUTModulePath(path, sizeof path, 0) > 0) {
        const char* name = OSUTFileName(path);
        programName = name ? name : path;
    }
}

ShellState::~ShellState() = default;

PropertyDI* ShellState::CurrentDevice() {
    // share and the table entries are both 1-based. The result is null when no share is entered or
    // when its device is gone.
    if (share < 1 || share > kTableSize) return nullptr;
    const int number = table[share - 1];
    if (number < 1 || static_cast<size_t>(number) > devices.size()) return nullptr;
    return devices[number - 1].get();
}

std::string ShellCommand::Argument() const {
    std::string arg;
    // The words after the command are joined by single spaces and cut to kMaxArgument characters,
    // so "get  Max   Speed" gives "Max Speed".
    for (size_t i = 1; i < words_.size(); ++i) {
        if (i > 1) arg += ' ';
        arg += words_[i];
    }
    if (arg.size() > kMaxArgument) arg.resize(kMaxArgument);
    return arg;
}

bool RegisterShellCommand(const char* name, ShellCommandCreate create) { return ShellCommandsRegistry().Register(name, create); }

ShellCommand* CreateShellCommand(const char* name) { return ShellCommandsRegistry().Create(name); }

void RegisterShellCommands() {
    RegisterShellCommand("ls", Make<LsCommand>);
    RegisterShellCommand("cd", Make<CdCommand>);
    RegisterShellCommand("help", Make<HelpCommand>);
    RegisterShellCommand("open", Make<OpenCommand>);
    RegisterShellCommand("close", Make<CloseCommand>);
    RegisterShellCommand("get", Make<GetCommand>);
    RegisterShellCommand("set", Make<SetCommand>);
    RegisterShellCommand("exec", Make<ExecCommand>);
    RegisterShellCommand("exit", Make<ExitCommand>);
}

const std::vector<ShellHelpEntry>& ShellHelpTable() {
    // The table is built once, on the first call, and its order is the order in which help lists
    // commands.
    static const std::vector<ShellHelpEntry> table = {
        {"ls", "LS\tlist direcotory contents.",
         Page("ls", "list direcotory contents", "ls [file]",
              {"list information about the files (the current", "directory by default)."})},
        {"cd", "CD\tchange working directory.",
         Page("cd", "change working directory", "cd dirName",
              {"change the current working direcotry to dirName, or to", "the home directory."})},
        {"help", "HELP\tprovide Help information for command.",
         Page("help", "provide Help information for command", "help [cmdName]",
              {"display information for the command"})},
        {"get", "GET\tget the property.",
         Page("get", "get the property", "get propName [i]",
              {"get the value of propName", "if i is specified, return i-th record of propName"})},
        {"set", "SET\tset the property.",
         Page("set", "set the property", "set propName [i,j] newValue...",
              {"set i-th record, j-th field value of propName to the new value.",
               "only one value could be set every time. \",\" is used to ",
               "seperate i and j. i and j must be greater than 0."})},
        {"exec", "EXEC\texecute the function.",
         Page("exec", "execute the function", "exec funcName",
              {"execute the function. the result will be", "printed out and stored in Execution Results"})},
        {"exit", "EXIT\tquit the KV_Shell program.",
         Page("exit", "quit the KV_Shell program", "exit", {"quit the KV_Shell program"})},
        {"open", "OPEN\topen the IPC node.",
         Page("open", "open the IPC node", "open ipcNode",
              {"open ipcNode. if ipcNode has a PropTree,", "Properties and Functions can be accessed",
               "by using cd/get/set/exec..."})},
        {"close", "CLOSE\tclose the IPC node.",
         Page("close", "close the IPC node", "close ipcNode", {"close ipcNode."})},
    };
    return table;
}

int RunShellLine(ShellState& state, const std::string& line) {
    std::vector<std::string> words;
    size_t start = 0;
    // Words are split at spaces, tabs and line ends. A blank line does nothing and returns 1.
    while (start < line.size()) {
        const size_t begin = line.find_first_not_of(" \t\r\n", start);
        if (begin == std::string::npos) break;
        size_t end = line.find_first_of(" \t\r\n", begin);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(begin, end - begin));
        start = end;
    }
    if (words.empty()) return 1;
    // An unregistered name prints "not supported" and keeps the shell going.
    std::unique_ptr<ShellCommand> command(CreateShellCommand(words[0].c_str()));
    if (!command) {
        std::printf("%s", kNotSupported);
        std::fflush(stdout);
        return 1;
    }
    command->SetWords(std::move(words));
    const int result = command->Run(state);
    // stdout is flushed after every line, so a line's output appears before the next input even
    // when stdout is buffered.
    std::fflush(stdout);
    return result;
}
