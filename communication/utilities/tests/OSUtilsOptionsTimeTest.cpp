/*
 * Exercises the OSUtils option scanner and time-stamp helpers. OSUTGetOpt returns one option
 * letter per call from an argument list, and OSUTOptionArgument gives that letter's argument. The
 * scanner keeps its position between calls, so every scan starts with OSUTResetOptionScanner.
 * OSUTGetOptions gathers a whole scan into a map, and OSUTParseCommandLine does the same for the
 * process's own arguments. The time tests run under UtcZone, so stamps of eight digits, a colon
 * and six digits read back to fixed epoch seconds whatever zone the host uses.
 */
#include "communication/utilities/OSUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// One scan of `words` (the program name is added in front); each step is the
// letter returned and its argument ("" when none).
std::vector<std::pair<int, std::string>> scan(std::vector<std::string> words, const char* options) {
    // The scanner starts at the second element, as it would in a real argv, so a program name goes
    // first.
    words.insert(words.begin(), "prog");
    std::vector<char*> argv;
    // The pointers refer into the strings of words, which lives for the whole scan.
    for (auto& w : words) argv.push_back(w.data());
    // A terminating null, as a real argv has.
    argv.push_back(nullptr);
    OSUTResetOptionScanner();
    std::vector<std::pair<int, std::string>> steps;
    // At most 20 calls, so a scanner that never answers 255 gives a failed comparison instead of
    // an endless loop.
    for (int guard = 0; guard < 20; ++guard) {
        int c = OSUTGetOpt(static_cast<int>(words.size()), argv.data(), options);
        const char* a = OSUTOptionArgument();
        steps.push_back({c, a ? a : ""});
        // 255 ends the scan, and that final step is kept in the result.
        if (c == 255) break;
    }
    return steps;
}

using Steps = std::vector<std::pair<int, std::string>>;

// Runs with the time zone set to UTC and puts the old one back.
class UtcZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Remembering whether TZ was set at all lets TearDown unset it again instead of leaving an
        // empty value behind.
        hadTz_ = tz != nullptr;
        if (tz) oldTz_ = tz;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library reread TZ; without it the conversions might keep using the old
        // zone.
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

}  // namespace

TEST(OSUTGetOpt, ScansTheListedCases) {
    // In this option string o, s and t take an argument and ? and p do not, as the cases show. A
    // step of 0 marks a letter whose argument is missing.
    const char* opts = "?po:s:t:";
    struct Case {
        const char* what;
        std::vector<std::string> words;
        Steps steps;
    } cases[] = {
        {"separate words", {"-p", "-s", "list"}, {{'p', ""}, {'s', "list"}, {255, ""}}},
        {"a group", {"-ps", "list"}, {{'p', ""}, {'s', "list"}, {255, ""}}},
        {"argument in the same word", {"-slist"}, {{'s', "list"}, {255, ""}}},
        {"missing argument", {"-s", "-p"}, {{0, ""}, {'p', ""}, {255, ""}}},
        {"missing argument at the end", {"-s"}, {{0, ""}, {255, ""}}},
        {"first word without a dash", {"list", "-p"}, {{255, ""}}},
        {"slash as dash", {"/p", "/t", "x"}, {{'p', ""}, {'t', "x"}, {255, ""}}},
        {"lone dash ends", {"-", "-p"}, {{255, ""}}},
        {"unknown letter in a group skipped", {"-xp"}, {{255, ""}}},
        {"unknown letter after a known one", {"-pxo", "v"}, {{'p', ""}, {'o', "v"}, {255, ""}}},
        {"question mark is a letter", {"-?"}, {{'?', ""}, {255, ""}}},
        {"argument may start with a dash inside the word", {"-s-x"}, {{'s', "-x"}, {255, ""}}},
        {"argument word must not start with a slash", {"-t", "/x"}, {{0, ""}, {255, ""}}},
        {"stops at a plain word", {"-p", "file", "-s", "x"}, {{'p', ""}, {255, ""}}},
        {"nothing", {}, {{255, ""}}},
    };
    // Each case is a separate scan, because scan() resets the scanner.
    for (const auto& c : cases) EXPECT_EQ(scan(c.words, opts), c.steps) << c.what;
}

TEST(OSUTGetOpt, OneScanPerProcess) {
    std::vector<std::string> words = {"prog", "-p"};
    std::vector<char*> argv = {words[0].data(), words[1].data(), nullptr};
    OSUTResetOptionScanner();
    EXPECT_EQ(OSUTGetOpt(2, argv.data(), "p"), 'p');
    // Once the end is reached, further calls keep answering 255 until the next reset.
    EXPECT_EQ(OSUTGetOpt(2, argv.data(), "p"), 255);
    EXPECT_EQ(OSUTGetOpt(2, argv.data(), "p"), 255);  // not rescanned
}

TEST(OSUTGetOptions, CollectsIntoAMap) {
    std::vector<std::string> words = {"prog", "-p", "-s", "one", "-s", "two", "-t"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    // The stale entry shows that OSUTGetOptions empties the map before filling it.
    std::map<char, std::string> out = {{'z', "stale"}};
    OSUTResetOptionScanner();
    // Here -t comes last with no argument, and this list answers 1; the list below, holding only
    // the program name, answers 0.
    EXPECT_EQ(OSUTGetOptions(static_cast<int>(words.size()), argv.data(), "?po:s:t:", out), 1);
    // The repeated -s keeps its last argument, and the -t without an argument is stored under the
    // '\0' key.
    EXPECT_EQ(out, (std::map<char, std::string>{{'p', ""}, {'s', "two"}, {'\0', ""}}));

    OSUTResetOptionScanner();
    EXPECT_EQ(OSUTGetOptions(1, argv.data(), "p", out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(OSUTParseCommandLine, ReadsTheProcessArguments) {
    // This program runs with options of its own test runner; the scan of its
    // real command line must agree with a scan of the same words.
    std::map<char, std::string> fromProcess, fromWords;
    OSUTResetOptionScanner();
    EXPECT_EQ(OSUTParseCommandLine("?po:s:t:", fromProcess), 0);
    std::vector<std::string> words;
    // /proc/self/cmdline holds the arguments with a NUL byte after each one, so every NUL closes
    // one word.
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    ASSERT_NE(f, nullptr);
    std::string w;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == 0) {
            words.push_back(w);
            w.clear();
        } else {
            w.push_back(static_cast<char>(c));
        }
    }
    std::fclose(f);
    std::vector<char*> argv;
    for (auto& x : words) argv.push_back(x.data());
    OSUTResetOptionScanner();
    OSUTGetOptions(static_cast<int>(words.size()), argv.data(), "?po:s:t:", fromWords);
    EXPECT_EQ(fromProcess, fromWords);
    // The scanner is reset again so that later tests start with a fresh scan.
    OSUTResetOptionScanner();
}

class OSUTTime : public UtcZone {};

TEST_F(OSUTTime, ParsesWellFormedStampsOnly) {
    struct Case {
        const char* text;
        time_t value;
    } cases[] = {
        {"20240131:235959", 1706745599},  // the last second of 31 January 2024
        {"19700101:000000", 0},
        {"20240131 235959", -1},          // blank for the colon
        {"2024013:1235959", -1},          // colon one place early
        {"20240131:23595x", -1},          // a letter among the digits
        {"2O240131:235959", -1},
        {"20240131:2359590", -1},         // 16 characters
        {"20240131:23595", -1},           // 14 characters
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(OSUTParseTimeStamp(c.text), c.value) << c.text;
    // A null pointer answers -1, like malformed text.
    EXPECT_EQ(OSUTParseTimeStamp(nullptr), -1);
}

TEST_F(OSUTTime, MakeTimeTruncatesItsNumbers) {
    EXPECT_EQ(OSUTMakeTime(20240131, 235959), 1706745599);
    // Fractions are dropped: 20240131.9 and 235959.7 give the same second as the whole numbers,
    // and 20240201 at 0 is the next second.
    EXPECT_EQ(OSUTMakeTime(20240131.9, 235959.7), 1706745599);
    EXPECT_EQ(OSUTMakeTime(20240201, 0), 1706745600);
}

TEST_F(OSUTTime, StampOfNowReadsBack) {
    time_t before = std::time(nullptr);
    char stamp[32];
    // Filling the buffer with 'z' first makes a missing terminator show up as a length other than
    // 15.
    std::memset(stamp, 'z', sizeof stamp);
    OSUTTimeStamp(stamp);
    time_t after = std::time(nullptr);
    ASSERT_EQ(std::strlen(stamp), 15u);
    EXPECT_EQ(stamp[8], ':');
    time_t t = OSUTParseTimeStamp(stamp);
    // The stamp has whole seconds, so it must lie between the clock readings taken before and
    // after it.
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
}

TEST(OSUTTimeZone, ReadsLocalTimeWithoutDaylightSaving) {
    // In a zone one hour east of UTC all year (no daylight saving).
    const char* tz = std::getenv("TZ");
    // The old value is copied into a string before setenv, which may change what getenv returned.
    std::string old = tz ? tz : "";
    setenv("TZ", "XXX-1", 1);
    tzset();
    // 23:59:59 local time in a zone one hour ahead is 22:59:59 UTC, which is 3600 seconds before
    // the UTC reading.
    EXPECT_EQ(OSUTParseTimeStamp("20240131:235959"), 1706745599 - 3600);
    if (tz)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
