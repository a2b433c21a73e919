/*
 * Under a comma-decimal process locale, checks that protocol text reads back and is rewritten byte
 * for byte, with points in the lid temperature, step description, cycler lines and listing match.
 * It also checks that a plate's standard quantity is written and read with a point.
 */
#include "core/CProtocol.h"
#include "core/CStepMC.h"
#include "core/PlateSet.h"
#include "core/tests/TestSupport.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <string>

class TextLocale : public kvtest::TempDirTest {};

TEST_F(TextLocale, ProtocolAndPlateTextsWriteAndReadPoints)
{
    coretest::CommaLocale comma(dir());
    if (!comma.ok())
        GTEST_SKIP() << "no comma locale can be made here";

    const char* text = "zvk Protocol File v3\r\n\r\nN zvk\r\nC C\r\nL C 100.5 30.0\r\n"
                       "T1 95.5 30\r\nO1 -0.5\r\nM0 60.0 95.0 0.5 10\r\nE\r\nV 50\r\n";
    CProtocol p;
    ASSERT_EQ(p.fromText(text), 0);
    // The text is rewritten exactly as given, \r\n endings included, so no number may come out
    // with a comma.
    EXPECT_EQ(p.toText(), text);
    EXPECT_FLOAT_EQ(p.getLidTemperature(), 100.5f);
    EXPECT_EQ(p.stepAt(0)->describe(), "1. Incubate at 95.5 C for 00:00:30\nDecrease temperature by 0.5 C per cycle");
    LumMonConfig::CStep::CyclerLine lines[LumMonConfig::CStep::kMaxCyclerLines];
    // Step 1, the M0 line, gives 4 cycler lines; the second of them is the increment, written as
    // "INC 0.50".
    ASSERT_EQ(p.stepAt(1)->toCyclerLines(lines, 1, 0), 4);
    EXPECT_STREQ(lines[1], "INC 0.50");
    int extra = 0;
    const char* cursor = "TEMP 60.00, 10;INC 0.50;HOLD 0;GOTO 2, 70;";
    EXPECT_TRUE(p.stepAt(1)->matchesCyclerListing(cursor, extra));

    PlateSet plate;
    plate.setSize(1, 1);
    plate.addDye("FAM")->at(0).contents = DyeWell::Standard;
    plate.findTable("FAM")->at(0).quantity = 2.5f;
    const std::string plateText = plate.toText();
    // The plate text is comma-separated, so the quantity must appear as "2.5".
    EXPECT_NE(plateText.find("A1,Standard,,2.5"), std::string::npos);
    PlateSet back;
    ASSERT_EQ(back.fromText(plateText.c_str()), 0);
    EXPECT_FLOAT_EQ(back.findTable("FAM")->at(0).quantity, 2.5f);
}
