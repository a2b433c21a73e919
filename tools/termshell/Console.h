// termshell's console: formatted output, bounded token and line input, and
// the test for a pressed key with the read of one key without echo.
//
// All input comes from standard input through one buffer, so tokens, lines
// and keys are taken in the order they were typed. Lines and tokens are read
// with the terminal's own line editing and echo; while keys are polled the
// terminal is switched to non-canonical mode without echo. The terminal's
// own settings come back before a line is read, at exit and when SIGINT or
// SIGTERM ends the program. When standard input is not a terminal no key is
// ever pressed.
//
// Nothing read here overruns: a token longer than its limit is cut (the rest
// of the token is dropped), and so is a line (the rest of the line is
// dropped).
#pragma once

#include <cstddef>
#include <string>

namespace termshell {

class Console {
public:
    static constexpr size_t kMaxToken = 127;
    static constexpr size_t kMaxConnection = 63;

    // Key codes of ReadKey.
    static constexpr int kEnd = -1;  // input has ended
    static constexpr int kEscape = 27;

    static Console& Get();

    // Remembers the terminal's settings and installs the restore at exit and
    // on SIGINT and SIGTERM.
    void Start();
    // Puts the terminal's own settings back.
    void Restore();

    // Skips white space (line ends included), then takes the input up to the
    // next white space, at most `max` characters. False when the input ended
    // before a token began (the token is then empty).
    bool ReadToken(std::string& token, size_t max = kMaxToken);
    // A token converted like a decimal integer: an optional sign and the
    // leading digits (0 when there are none; clamped to the int range).
    int ReadNumber();
    // The characters up to the line end (not stored), at most `max` of them.
    // False when the input had ended before the line began.
    bool ReadLine(std::string& line, size_t max);
    // Drops what is left of the line of the last answer when that is only
    // blanks and the line end, as far as it has been typed already (never
    // waits for input).
    void DropLineEnd();

    // True when a key is waiting (or the input has ended, which ReadKey then
    // reports as kEnd). Never true when standard input is not a terminal.
    bool KeyPressed();
    // The next key, or kEnd.
    int ReadKey();
    // True once standard input has ended with nothing left unread; looks
    // without waiting (what it reads stays for the next token, line or key).
    // With input that is not a terminal this is how the end is seen, since
    // no key is ever pressed there.
    bool InputEnded();

    bool IsTerminal() const { return tty_; }

private:
    Console() = default;
    int Peek();
    int Next();
    bool Fill();
    void Raw();
    void Cooked();

    std::string pending_;
    size_t at_ = 0;
    bool ended_ = false;
    bool tty_ = false;
    bool raw_ = false;
};

// Text to an int like a console answer: optional sign, leading digits.
int TextToNumber(const std::string& text);

// printf to standard output as one piece under the console lock (threads may
// print at the same time), flushed.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace termshell
