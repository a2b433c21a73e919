/*
 * Tests the recent-documents list kept in the desktop's XBEL bookmark file. addRecentBookmark
 * rewrites the file's text in memory and is fed fixed fixtures, while addRecentDocument does the
 * same on disk under XDG_DATA_HOME, using the fake clock's time. The entry() helper builds the
 * exact text expected for one document, so the comparisons hold byte for byte. When the existing
 * text is refused, the output string and the file on disk are left as they were.
 */
#include "gui/documents/RecentDocuments.h"

#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// Stamps carry six fraction digits and a trailing Z, the form bookmarkStamp produces.
const char* const kStamp = "2026-12-14T11:20:00.000000Z";

// The entry of /w/a b.csv as the desktop lists it, with the times and count.
std::string entry(const std::string& added, const std::string& stamp, int count) {
    // The entry's modified and visited times and the application's modified time all carry the
    // same stamp, and the application's count is written as its own attribute.
    return "  <bookmark href=\"file:///w/a%20b.csv\" added=\"" + added + "\" modified=\"" + stamp + "\" visited=\"" +
           stamp +
           "\">\n"
           "    <info>\n"
           "      <metadata owner=\"http://freedesktop.org\">\n"
           "        <mime:mime-type type=\"text/csv\"/>\n"
           "        <bookmark:applications>\n"
           "          <bookmark:application name=\"LM\" exec=\"&apos;LM %u&apos;\" modified=\"" +
           stamp + "\" count=\"" + std::to_string(count) +
           "\"/>\n"
           "        </bookmark:applications>\n"
           "      </metadata>\n"
           "    </info>\n"
           "  </bookmark>\n";
}

// The root declares both prefixes; the "prefixes not declared" case shows that a root without them
// is refused.
const std::string kRoot =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xbel version=\"1.0\"\n"
    "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
    "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
    ">\n";
const std::string kOther =
    "  <bookmark href=\"file:///x.txt\" added=\"2020-01-01T00:00:00Z\" modified=\"2020-01-01T00:00:00Z\" "
    "visited=\"2020-01-01T00:00:00Z\"/>\n";

TEST(RecentDocuments, BookmarkFileFixtures) {
    struct Case {
        const char* name;
        std::string existing;
        std::optional<std::string> expected;  // nullopt: left alone
    };
    // A document already listed is matched by href, taken out and written again at the end, with
    // its added time kept and its count raised (4 to 5). Text after </xbel> stays as it was, so a
    // new file ends without a newline.
    const Case cases[] = {
        {"no file yet: a new one", "", kRoot + entry(kStamp, kStamp, 1) + "</xbel>"},
        {"another document's entry is kept", kRoot + kOther + "</xbel>\n",
         kRoot + kOther + entry(kStamp, kStamp, 1) + "</xbel>\n"},
        {"the document listed before moves to the end, added kept, count raised",
         kRoot + entry("2025-01-01T00:00:00.000000Z", "2025-01-01T00:00:00.000000Z", 4) + kOther + "</xbel>",
         kRoot + kOther + entry("2025-01-01T00:00:00.000000Z", kStamp, 5) + "</xbel>"},
        {"not well-formed", kRoot + "<bookmark href=\"x\">" + "</xbel>", std::nullopt},
        {"another root", "<?xml version=\"1.0\"?>\n<html></html>", std::nullopt},
        {"prefixes not declared", "<xbel version=\"1.0\">\n</xbel>", std::nullopt},
    };
    for (const Case& c : cases) {
        // Starting from "untouched" shows that a refused input leaves the output unwritten.
        std::string out = "untouched";
        const bool added = kvdocs::addRecentBookmark(c.existing, "file:///w/a%20b.csv", "text/csv", "LM", kStamp, out);
        EXPECT_EQ(added, c.expected.has_value()) << c.name;
        EXPECT_EQ(out, c.expected.value_or("untouched")) << c.name;
    }
    // 1700000000123 ms is 2023-11-14 22:13:20 UTC; the 123 ms are dropped, so the fraction reads
    // all zeros.
    EXPECT_EQ(kvdocs::bookmarkStamp(1700000000123LL), "2023-11-14T22:13:20.000000Z");
}

class RecentDocumentsFile : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // TearDown restores the saved value, or unsets the variable if none was saved, so later
        // tests see the environment unchanged.
        if (const char* v = std::getenv("XDG_DATA_HOME")) saved_ = v;
        setenv("XDG_DATA_HOME", dir().c_str(), 1);
    }
    void TearDown() override {
        if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        TempDirTest::TearDown();
    }
    std::optional<std::string> saved_;
};

TEST_F(RecentDocumentsFile, AddsUnderXdgDataHomeAndLeavesAnUnreadableFileAlone) {
    kvui::FakeSeams fake;
    kvui::ScopedSeams use(fake.set());
    fake.clock->setWallMs(1700000000000LL);
    EXPECT_EQ(kvdocs::recentlyUsedPath(), dir() + "/recently-used.xbel");
    ASSERT_TRUE(kvdocs::addRecentDocument("/w/a b.csv", "text/csv"));
    const std::string stamp = "2023-11-14T22:13:20.000000Z";
    EXPECT_EQ(kvtest::readFile(dir() + "/recently-used.xbel"), kRoot + entry(stamp, stamp, 1) + "</xbel>");

    // A file that cannot be parsed makes the call return false and stays byte for byte as it was.
    kvtest::writeFile(dir() + "/recently-used.xbel", "<xbel><unclosed>");
    EXPECT_FALSE(kvdocs::addRecentDocument("/w/a b.csv", "text/csv"));
    EXPECT_EQ(kvtest::readFile(dir() + "/recently-used.xbel"), "<xbel><unclosed>");

    // A relative XDG_DATA_HOME does not count.
    setenv("XDG_DATA_HOME", "relative/share", 1);
    // A relative value falls back to $HOME/.local/share; with HOME unset, the expected path starts
    // with an empty home.
    const char* home = std::getenv("HOME");
    EXPECT_EQ(kvdocs::recentlyUsedPath(), std::string(home ? home : "") + "/.local/share/recently-used.xbel");
}

}  // namespace
