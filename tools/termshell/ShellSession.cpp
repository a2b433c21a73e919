/*
 * Fills a shell session's name list at construction, from the IPC library's shared-queue directory
 * or from a property-tree file, and runs command lines on the session's state. Execute splits a
 * line into words, creates the command the first word names, hands it the words and runs it on
 * state_. RunShell reads lines from the console and passes each to Execute until a command returns
 * 0 or the input ends.
 */
#include "tools/termshell/ShellSession.h"

#include <cstdio>
#include <cstring>

#include "communication/IPC/IPCInterface.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "communication/utilities/StructuralUtils/PropTree.h"
#include "communication/utilities/StructuralUtils/Serializable.h"
#include "platform/AtomicSave.h"
#include "tools/termshell/Console.h"

namespace termshell {

namespace {

const char* const kBanner =
    "\n\t\t******************************\n"
    "\t\t*                            *\n"
    "\t\t*        KV Shell            *\n"
    "\t\t*                            *\n"
    "\t\t******************************\n";
const char* const kPrompt = "KVShell>";

}  // namespace

ShellSession::ShellSession() { ReadShares(); }

ShellSession::ShellSession(const std::string& treePath) { ReadTree(treePath); }

ShellSession::~ShellSession() = default;

// The queue library is taken from the application folder only.
void ShellSession::ReadShares() {
    char folder[4096];
    if (OSUTModulePath(folder, sizeof folder, 1) <= 0) return;
    const std::string library = std::string(folder) + kLogQueueLibrary;
    IPCInterface ipc(library.c_str(), 1);
    IPCFunctions* f = ipc.IsLoaded() ? ipc.GetFunctions() : nullptr;
    if (!f) return;
    ShareEntry entry{};
    // Each directory call is made under the library's IPC lock, taken and released around that
    // call alone.
    f->LockIPC();
    int32_t rc = f->GetFirstShare(&entry);
    f->UnLockIPC();
    // The guard stops the walk after kShareMaxQueues + 1 entries even when the directory keeps
    // returning 0; entries with an empty name or key 0 are skipped, and strnlen keeps the name
    // within its field.
    for (int guard = 0; rc == 0 && guard <= kShareMaxQueues; ++guard) {
        const std::string queue(entry.queueName, strnlen(entry.queueName, sizeof entry.queueName));
        if (!queue.empty() && entry.key != 0) {
            char text[128];
            // A queue "log" with key 7 gives "log : IPC: 7"; longer text is cut at 127 characters.
            std::snprintf(text, sizeof text, "%s : %s: %d", queue.c_str(), "IPC", static_cast<int>(entry.key));
            state_.shares.push_back(text);
        }
        f->LockIPC();
        rc = f->GetNextShare(&entry);
        f->UnLockIPC();
    }
    ipc.Unload();
}

// The file is outside input: it is read only up to the size cap, and only a
// block the library accepts as a property tree is used.
void ShellSession::ReadTree(const std::string& path) {
    std::string bytes;
    if (!kvplat::readFileBounded(path, bytes, kMaxTreeFileSize)) return;
    Serializable* object = nullptr;
    const int rc = Serializable::CreateFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), &object);
    // The object is owned at once, so it is deleted on every early return; only a PropTree is
    // released into tree_.
    std::unique_ptr<Serializable> owned(object);
    if (rc != Serializable::kCreated) return;
    auto* tree = dynamic_cast<PropTree*>(owned.get());
    if (!tree) return;
    owned.release();
    tree_.reset(tree);
    // The first node returned is taken as the root; the calls with 0 then yield nodes until null,
    // and those whose parent name equals the root's name are left out.
    PropTreeNode* first = tree_->NextNode(1, PropNodeList::kBreadthFirst, nullptr);
    if (!first) return;
    const std::string root = first->GetName();
    for (PropTreeNode* n = tree_->NextNode(0, PropNodeList::kBreadthFirst, nullptr); n;
         n = tree_->NextNode(0, PropNodeList::kBreadthFirst, nullptr))
        if (root != n->GetParentName()) state_.shares.push_back(n->GetName());
}

int ShellSession::Execute(const std::string& line) {
    words_.clear();
    size_t start = 0;
    // Splitting is at single blanks: runs of blanks give empty pieces, which are skipped, so "get
    // a b" yields "get", "a", "b"; tabs stay inside words.
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        if (end > start) words_.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    // Returning 1 keeps the shell running after an empty line or an unknown command.
    if (words_.empty()) return 1;
    std::unique_ptr<ShellCommand> command(CreateShellCommand(words_[0].c_str()));
    if (!command) return 1;
    command->SetWords(words_);
    const int result = command->Run(state_);
    // Flushed so the command's output is out before the next prompt.
    std::fflush(stdout);
    return result;
}

void RunShell(ShellSession& session, bool dropLineEnd) {
    Console& console = Console::Get();
    Print("%s%s", kBanner, kPrompt);
    // Dropped only once, before the first line is read.
    if (dropLineEnd) console.DropLineEnd();
    std::string line;
    // The end of input ends the shell as exit does.
    while (console.ReadLine(line, kMaxShellLine)) {
        // Any result other than 0 reprints the prompt and reads on.
        if (session.Execute(line) == 0) break;
        Print("%s", kPrompt);
    }
}

}  // namespace termshell
