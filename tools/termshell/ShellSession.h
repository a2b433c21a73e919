// termshell's property-tree shell: the front end over the communication
// library's shell commands. The session owns the shell state that every
// command works on; its name list is filled once at start, either from the
// machine's shared queues (sharehub's directory) or from a tree file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "communication/ExternalInterface/ShellCommands.h"

class PropTree;

namespace termshell {

// The tree file read when the shell is chosen on the command line.
constexpr const char* kShellTreeFile = "devTree_KVShell.pt1";
// Tree files above this size are not read.
constexpr size_t kMaxTreeFileSize = 1024 * 1024;
// A shell line holds at most 127 characters.
constexpr size_t kMaxShellLine = 127;

class ShellSession {
public:
    // Names from the shared-queue directory: "<queue> : IPC: <key>".
    ShellSession();
    // Names from the tree file: every node below the root's children.
    explicit ShellSession(const std::string& treePath);
    ~ShellSession();
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    // Runs one line; 0 when the shell is to end, else 1. Words are split at
    // single blanks; a line without words, or whose first word names no
    // command, does nothing.
    int Execute(const std::string& line);

    const std::vector<std::string>& Names() const { return state_.shares; }

private:
    void ReadShares();
    void ReadTree(const std::string& path);

    ShellState state_;
    std::unique_ptr<PropTree> tree_;
    std::vector<std::string> words_;
};

// The shell loop: banner and prompt, then one line after another until a
// command ends the shell or the input ends. With dropLineEnd the line end
// left by the menu's answer is dropped first.
void RunShell(ShellSession& session, bool dropLineEnd);

}  // namespace termshell
