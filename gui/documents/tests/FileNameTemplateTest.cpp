#include "gui/documents/FileNameTemplate.h"

#include "testkit/TempDir.h"
#include "ui/FakeSeams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// 2002-03-13 14:12:13 UTC, a Wednesday: 2002-01-01 is 32 * 365 + 8 leap days
// = 11688 days after 1970-01-01; + 31 (January) + 28 (February) + 12 = 11759
// days = 1015977600 s; + 14 h 12 min 13 s = 51133 s.
constexpr int64_t kWednesdayMs = (1015977600LL + 51133LL) * 1000LL;

class FileNameTemplateTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        fake_.clock->setWallMs(kWednesdayMs);
        seams_ = std::make_unique<kvui::ScopedSeams>(fake_.set());
        std::filesystem::create_directory(temp());
    }
    // The process's temporary folder of these tests.
    std::string temp() const { return file("tmp"); }
    void TearDown() override {
        seams_.reset();
        kvtest::TempDirTest::TearDown();
    }

    kvui::FakeSeams fake_;
    std::unique_ptr<kvui::ScopedSeams> seams_;
};

struct TemplateCase {
    const char* text;
    bool expands;
    const char* name;  // the expansion, when it expands
    bool valid;        // the dialog's check (with the probe folder)
};

}  // namespace

// Every field, the case rules, the closing rules and the refused characters,
// with the user "Alice" and the count 7.
TEST_F(FileNameTemplateTest, CasesOfTheTemplate) {
    const TemplateCase cases[] = {
        {"Run_<COUNT>", true, "Run_7", true},
        {"plain", true, "plain", true},
        {"", false, "", false},
        {"<year1>_<bogus>", false, "", false},
        {"<year1", false, "", false},
        {"a>b<day1>", true, "a>b13", false},      // '>' before the first '<'
        {"\\x<day1>", true, "\\x13", false},       // leading backslash
        {"a:b", true, "a:b", false},               // a colon as literal text
        {"<day1>x>", true, "13x>", false},         // closing rules pass, '>' is refused in a name
        {"<day1>>x<day1>", true, "13>x13", false}, // '>' before the next '<'
        {"<day1><", false, "", false},             // a last '<' without '>'
        {"a>b", true, "a>b", false},               // '>' without '<' passes the closing rules only
        {"<user>", true, "Alice", true},
        {"<year1>", true, "2002", true},
        {"<year2>", true, "02", true},
        {"<month1>", true, "03", true},
        {"<month2>", true, "March", true},
        {"<day1>", true, "13", true},
        {"<day2>", true, "Wednesday", true},
        {"<time1>", true, "0212PM", true},
        {"<time2>", true, "0212", true},
        {"<time3>", true, "1412", true},
        {"<time4>", true, "021213PM", true},
        {"<time5>", true, "021213", true},
        {"<time6>", true, "141213", true},
        {"<count>", true, "7", true},
        {"<year1><month1><day1>_<time6>", true, "20020313_141213", true},
        {"<Month2>-<DAY2> <uSeR>.x", true, "March-Wednesday Alice.x", true},
    };
    const TemplateValues values{"Alice", 7};
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = "stale";
        EXPECT_EQ(expandFileNameTemplate(c.text, values, out), c.expands);
        EXPECT_EQ(out, c.name);
        EXPECT_EQ(isValidFileNameTemplate(c.text, values, temp()), c.valid);
    }
    // The probe left nothing behind.
    EXPECT_TRUE(std::filesystem::is_empty(temp()));
}

TEST_F(FileNameTemplateTest, AUserNameWithASlashMakesTheTemplateInvalid) {
    std::string out;
    EXPECT_TRUE(expandFileNameTemplate("<user>_x", {"a/b", 0}, out));
    EXPECT_EQ(out, "a/b_x");
    EXPECT_FALSE(isValidFileNameTemplate("<user>_x", {"a/b", 0}, temp()));
}

// The name buffer holds 260 characters: a 260-character name expands, one
// more fails, whether the last characters come from a field or not.
TEST_F(FileNameTemplateTest, ExpansionsOverTwoHundredSixtyCharactersFail) {
    std::string out;
    EXPECT_TRUE(expandFileNameTemplate(std::string(260, 'x'), {}, out));
    EXPECT_EQ(out.size(), 260u);
    EXPECT_FALSE(expandFileNameTemplate(std::string(261, 'x'), {}, out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(expandFileNameTemplate(std::string(256, 'x') + "<year1>", {}, out));
    EXPECT_EQ(out, std::string(256, 'x') + "2002");
    EXPECT_FALSE(expandFileNameTemplate(std::string(257, 'x') + "<year1>", {}, out));
    EXPECT_FALSE(expandFileNameTemplate("<user>", {std::string(261, 'u'), 0}, out));
}

// The probe creates the file in the temporary folder: a name the file
// system refuses (longer than its 255-byte limit) is invalid there; with no
// temporary folder the probe is skipped and the same template passes. A
// symbolic link of that name is neither followed nor its target emptied.
TEST_F(FileNameTemplateTest, TheProbeCreatesTheFileInTheTemporaryFolder) {
    const std::string tooLong(258, 'n');
    EXPECT_FALSE(isValidFileNameTemplate(tooLong, {}, temp()));
    EXPECT_TRUE(isValidFileNameTemplate(tooLong, {}, file("absent")));
    EXPECT_TRUE(isValidFileNameTemplate(tooLong, {}, ""));

    kvtest::writeFile(file("target"), "keep");
    ASSERT_EQ(::symlink(file("target").c_str(), file("tmp/link2002").c_str()), 0);
    EXPECT_FALSE(isValidFileNameTemplate("link<year1>", {}, temp()));
    EXPECT_EQ(kvtest::readFile(file("target")), "keep");
    // A plain file of that name is replaced and removed, as the probe's own.
    kvtest::writeFile(file("tmp/old2002"), "x");
    EXPECT_TRUE(isValidFileNameTemplate("old<year1>", {}, temp()));
    EXPECT_FALSE(std::filesystem::exists(file("tmp/old2002")));
}

namespace {

// A clock whose wall time moves on by one second at every reading.
class SteppingClock : public kvui::FakeClock {
public:
    kvui::LocalTime localTime() override {
        const kvui::LocalTime t = FakeClock::localTime();
        setWallMs(wallMs() + 1000);
        return t;
    }
};

}  // namespace

TEST_F(FileNameTemplateTest, OneReadingOfTheClockForTheWholeName) {
    auto clock = std::make_shared<SteppingClock>();
    clock->setWallMs(kWednesdayMs + 46000);  // 14:12:59
    kvui::SeamSet set;
    set.clock = clock;
    kvui::ScopedSeams use(set);
    std::string out;
    ASSERT_TRUE(expandFileNameTemplate("<time6>_<time6>_<time3>", {}, out));
    EXPECT_EQ(out, "141259_141259_1412");
}
