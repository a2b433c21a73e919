// The property-tree shell's commands: walk the machine's IPC shares, open
// the property tree of a device behind a share (a KVX_PM_PTDI in remote
// mode) and list, read, set and execute its nodes. A driver reads a line,
// splits it into words, finds the command by the first word and runs it
// with the shell's state. Output goes to standard output.
//
//   ls [name]                 list shares, categories or nodes
//   cd dir[/dir...]           move between share list, device root and categories
//   help [cmd]                the summary lines, or one command's manual page
//   open share / close share  open or close a share's device (share list only)
//   get prop [i]              print a node's table, or its i-th record
//   set prop i,j value        set record i, field j of a property
//   exec func                 run a function and print "Execution Results"
//   exit                      leave the shell
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PropertyDI;

enum ShellLevel : int {
    kShellShares = 0,
    kShellRoot = 1,
    kShellProperties = 2,
    kShellFunctions = 3,
    kShellFiles = 4,
    kShellResults = 5,
};

// What the driver owns and hands to every command.
struct ShellState {
    static constexpr int kTableSize = 128;

    ShellState();
    ~ShellState();
    ShellState(const ShellState&) = delete;
    ShellState& operator=(const ShellState&) = delete;

    std::vector<std::string> shares;                    // the machine's IPC shares
    std::vector<std::unique_ptr<PropertyDI>> devices;   // opened devices
    int table[kTableSize];                              // share position -> 1-based device position, 0 not opened
    ShellLevel level = kShellShares;
    int share = 0;                                      // 1-based, 0 at the share list

    // How open makes a device; by default the registered "KVX_PM_PTDI".
    std::function<PropertyDI*()> makeDevice;
    // The own queue's name part before "//pid"; by default the program's file name.
    std::string programName;

    // The device of the current share, or null.
    PropertyDI* CurrentDevice();
};

class ShellCommand {
public:
    static constexpr size_t kMaxArgument = 127;

    virtual ~ShellCommand() = default;
    // 1 to go on, 0 to leave the shell.
    virtual int Run(ShellState& state) = 0;

    void SetWords(std::vector<std::string> words) { words_ = std::move(words); }
    const std::vector<std::string>& Words() const { return words_; }
    // The words after the command word joined with single blanks, at most
    // 127 characters.
    std::string Argument() const;

protected:
    std::vector<std::string> words_;
};

using ShellCommandCreate = ShellCommand* (*)();

// The command registry: command name to create function.
bool RegisterShellCommand(const char* name, ShellCommandCreate create);
ShellCommand* CreateShellCommand(const char* name);
// Registers the nine commands: ls, cd, help, open, close, get, set, exec, exit.
void RegisterShellCommands();

// One help row: name, summary line and manual page.
struct ShellHelpEntry {
    const char* name;
    const char* summary;
    std::string page;
};
// The help table, rows in their fixed order.
const std::vector<ShellHelpEntry>& ShellHelpTable();

// Splits a line at blanks and tabs and runs its command; 1 to go on, 0 after
// exit. An empty line does nothing; an unknown command prints
// "This command is not supported\n".
int RunShellLine(ShellState& state, const std::string& line);
