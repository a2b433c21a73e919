/*
 * Implements console input over one buffer of standard input, and the switching of the terminal
 * between its saved settings and a raw mode. Fill appends chunks to pending_; Peek and Next walk
 * it through at_, and token, line, line-end and key reads all take from that buffer first, so
 * typed order is kept. Start must run before Raw can act: it saves the settings that Raw copies
 * and edits and that Cooked, the exit hook and the signal handler put back. Print formats into a
 * string and writes it under one process-wide lock.
 */
#include "tools/termshell/Console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace termshell {

namespace {

// The terminal's own settings, for the exit and signal paths too.
struct termios gSaved;
// Set only after tcgetattr succeeded, so a restore never writes an unfilled gSaved; it is a
// volatile sig_atomic_t because the signal handler reads it.
volatile sig_atomic_t gHaveSaved = 0;

std::mutex& OutputLock() {
    // Allocated and never deleted, so the lock still exists for a Print made while statics are
    // being destroyed at exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void RestoreSaved() {
    if (gHaveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
}

// Restores the terminal, resets the signal to its default action and raises it again, so the
// process still ends with that signal's usual status.
void OnSignal(int sig) {
    RestoreSaved();
    signal(sig, SIG_DFL);
    raise(sig);
}

void RestoreAtExit() { RestoreSaved(); }

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Digits are summed with the value capped at INT_MAX + 1, so long input cannot overflow; keeping
// that one extra lets "-2147483648" give INT_MIN, while the positive side is clamped afterwards:
// "99999999999" gives INT_MAX, "12ab" gives 12, and "", "-" or "abc" give 0.
int TextToNumber(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

void Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The copy is needed because the first vsnprintf consumes args; the second pass uses the copy.
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n < 0) {
        va_end(copy);
        return;
    }
    // Output of 512 bytes or more is formatted again into a string of n + 1 bytes (room for the
    // terminator), which is then trimmed to n. A negative n prints nothing.
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    std::lock_guard<std::mutex> guard(OutputLock());
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

Console& Console::Get() {
    static Console* console = new Console;
    return *console;
}

void Console::Start() {
    tty_ = isatty(STDIN_FILENO) == 1;
    // A second Start returns early, so the exit hook and the handlers are installed only once.
    if (!tty_ || gHaveSaved) return;
    if (tcgetattr(STDIN_FILENO, &gSaved) != 0) {
        tty_ = false;
        return;
    }
    gHaveSaved = 1;
    std::atexit(RestoreAtExit);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void Console::Restore() { Cooked(); }

void Console::Raw() {
    if (!tty_ || raw_ || !gHaveSaved) return;
    // Starts from the saved settings, so only canonical mode and echo are cleared; VMIN 1 and
    // VTIME 0 make a read wait for exactly one byte. raw_ is set only on success, so Cooked never
    // restores after a failed switch.
    struct termios raw = gSaved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_ = true;
}

void Console::Cooked() {
    if (!raw_) return;
    RestoreSaved();
    raw_ = false;
}

bool Console::Fill() {
    if (ended_) return false;
    // Once every buffered byte is used, the buffer is emptied before the next read, so it does not
    // grow across reads; unread bytes are kept and the new chunk is appended.
    if (at_ >= pending_.size()) {
        pending_.clear();
        at_ = 0;
    }
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            pending_.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // End of file, or a terminal that hung up (EIO): the input has ended.
        ended_ = true;
        return false;
    }
}

int Console::Peek() {
    if (at_ >= pending_.size() && !Fill()) return kEnd;
    // Returned as unsigned char, so a 0xFF byte is 255 and never mistaken for kEnd.
    return static_cast<unsigned char>(pending_[at_]);
}

int Console::Next() {
    const int c = Peek();
    if (c != kEnd) ++at_;
    return c;
}

bool Console::ReadToken(std::string& token, size_t max) {
    // Back in cooked mode, so what is typed is echoed and can be edited before Enter.
    Cooked();
    token.clear();
    int c = Peek();
    while (c != kEnd && IsSpace(c)) {
        ++at_;
        c = Peek();
    }
    if (c == kEnd) return false;
    // Characters past `max` are consumed but not stored: with max 3, "abcdef x" gives "abc" and
    // leaves "x" next.
    while (c != kEnd && !IsSpace(c)) {
        if (token.size() < max) token.push_back(static_cast<char>(c));
        ++at_;
        c = Peek();
    }
    return true;
}

int Console::ReadNumber() {
    std::string token;
    // The result is ignored: at the end of input the token is empty and the number is 0.
    ReadToken(token);
    return TextToNumber(token);
}

bool Console::ReadLine(std::string& line, size_t max) {
    Cooked();
    line.clear();
    int c = Next();
    // Next consumes the '\n' too; a last line without one still counts as a line.
    if (c == kEnd) return false;
    while (c != kEnd && c != '\n') {
        if (line.size() < max) line.push_back(static_cast<char>(c));
        c = Next();
    }
    // A line typed with CR LF ends like one with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void Console::DropLineEnd() {
    // Looks only at bytes already buffered; when the newline is not there yet or other text comes
    // first, nothing is dropped.
    size_t at = at_;
    while (at < pending_.size() && (pending_[at] == ' ' || pending_[at] == '\t' || pending_[at] == '\r')) ++at;
    if (at < pending_.size() && pending_[at] == '\n') at_ = at + 1;
}

bool Console::KeyPressed() {
    if (!tty_) return false;
    // Raw mode first, so later keys arrive without Enter; buffered bytes or ended input count as
    // pressed so ReadKey returns at once. HUP and ERR count too, so a hung-up terminal is seen and
    // ReadKey then reports kEnd.
    Raw();
    if (at_ < pending_.size() || ended_) return true;
    struct pollfd p {};
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    const int n = poll(&p, 1, 0);
    return n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool Console::InputEnded() {
    if (at_ < pending_.size()) return false;
    if (ended_) return true;
    struct pollfd p {};
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    // Fill either appends data, so the input has not ended, or marks the end.
    return !Fill();  // readable: either more input (kept) or its end
}

int Console::ReadKey() {
    if (tty_) Raw();
    if (at_ < pending_.size()) return static_cast<unsigned char>(pending_[at_++]);
    if (ended_) return kEnd;
    char c = 0;
    for (;;) {
        // Reads one byte directly; end of file or an error other than EINTR sets ended_ for good.
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return static_cast<unsigned char>(c);
        if (n < 0 && errno == EINTR) continue;
        ended_ = true;
        return kEnd;
    }
}

}  // namespace termshell
