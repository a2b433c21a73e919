// The gradient tables, the clipboard text and the command line.
#include "testkit/CommaLocale.h"
#include "testkit/TempDir.h"
#include "tools/slopewise/SlopewiseApp.h"
#include "tools/slopewise/SlopewiseDlg.h"

#include <gtest/gtest.h>

namespace kvsw {
namespace {

using Temps = std::vector<double>;

void expectTemps(const Temps& got, const Temps& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "entry " << i;
}

// Each case: T = mid + span x (span x E + mid x F + G), rounded to tenths.
TEST(Gradient, ColumnTemperaturesOfTheNinetySixWellBlock) {
    Temps t;
    CSlopewiseDlg::ComputeColumnGradient(30, 54, t);
    expectTemps(t, {30.0, 30.7, 32.2, 34.1, 36.7, 40.3, 44.4, 47.8, 50.4, 52.1, 53.5, 54.0});
    EXPECT_EQ(CSlopewiseDlg::TempsText(t), "30.0 30.7 32.2 34.1 36.7 40.3 44.4 47.8 50.4 52.1 53.5 54.0");
    CSlopewiseDlg::ComputeColumnGradient(81, 105, t);
    expectTemps(t, {81.0, 81.7, 83.2, 85.1, 87.7, 91.3, 95.4, 98.8, 101.4, 103.1, 104.5, 105.0});
    EXPECT_EQ(CSlopewiseDlg::TempsText(t), "81.0 81.7 83.2 85.1 87.7 91.3 95.4 98.8 101.4 103.1 104.5 105.0");
    // 50 to 60: mid 55, span 10. Column 3: 55 + 10 x (10 x -4.5947e-06
    // + 55 x 1.358e-07 - 0.33) = 51.6996 -> 51.7; column 7: 55 + 10 x
    // (-1.35326e-04 + 1.608585e-04 + 0.24) = 57.4003 -> 57.4.
    CSlopewiseDlg::ComputeColumnGradient(50, 60, t);
    expectTemps(t, {50.0, 50.3, 50.9, 51.7, 52.8, 54.3, 56.0, 57.4, 58.5, 59.2, 59.8, 60.0});
}

TEST(Gradient, RowTemperaturesOfTheFortyEightWellBlockFromTheTopRowDown) {
    Temps t;
    CSlopewiseDlg::ComputeRowGradient(35, 51, t);
    expectTemps(t, {51.0, 49.9, 47.8, 44.8, 41.3, 38.3, 36.1, 35.0});
    EXPECT_EQ(CSlopewiseDlg::TempsText(t), "51.0 49.9 47.8 44.8 41.3 38.3 36.1 35.0");
    // 60 to 76: mid 68, span 16. Row 3: 68 + 16 x (16 x -0.00046617
    // + 68 x 0.0002345 + 0.11169696) = 69.9229 -> 69.9; row 7: 68 + 16 x
    // (16 x 2.578e-05 - 68 x 1.658e-05 - 0.49908879) = 60.0031 -> 60.0.
    CSlopewiseDlg::ComputeRowGradient(60, 76, t);
    expectTemps(t, {76.0, 74.9, 72.9, 69.9, 66.3, 63.4, 61.2, 60.0});
    // 90 to 99: row 7 is 89.9962, which rounds up to 90.0.
    CSlopewiseDlg::ComputeRowGradient(90, 99, t);
    expectTemps(t, {99.0, 98.5, 97.3, 95.7, 93.7, 92.0, 90.7, 90.0});
}

TEST(Gradient, ClipboardTextKeepsThePointUnderACommaLocale) {
    kvtest::TempDir tmp;
    kvtest::CommaLocale comma(tmp.path());
    if (!comma.ok()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    EXPECT_EQ(CSlopewiseDlg::TempsText({51.0, 49.9, 35.04, 101.45}), "51.0 49.9 35.0 101.5");
    EXPECT_EQ(CSlopewiseDlg::TempsText({}), "");
    EXPECT_EQ(CSlopewiseDlg::TempsText({5.25}), "5.2");  // "%3.1f": the width is a least width
}

TEST(CommandLine, OnlyUse48ExactlyChoosesTheFortyEightWellLayout) {
    struct Case {
        std::vector<std::string> params;
        bool start48;
        std::string fileName;
    } cases[] = {
        {{}, false, ""},
        {{"use48"}, true, ""},
        {{"/use48"}, true, ""},
        {{"-use48"}, true, ""},
        {{"USE48"}, false, "USE48"},
        {{"--use48"}, false, ""},
        {{"use48x"}, false, "use48x"},
        {{"/USE48"}, false, ""},
        {{"plate.txt", "use48"}, true, "plate.txt"},
        {{"-p", "x", "y"}, false, "x"},
    };
    for (const Case& c : cases) {
        SlopewiseCommandLineInfo info;
        CSlopewiseApp::ParseCommandLine(info, c.params);
        std::string joined;
        for (const auto& p : c.params) joined += "[" + p + "]";
        EXPECT_EQ(info.start48, c.start48) << joined;
        EXPECT_EQ(info.fileName, c.fileName) << joined;
    }
}

}  // namespace
}  // namespace kvsw
