// The text rules, the log, the command line and the connection layer against
// a stand-in for linkcore that records what it is asked.
#include "tools/unitscout/core/tests/ScoutFixture.h"

#include <sys/stat.h>

using namespace unitscout_test;
using unitscout::TMainScanner;

TEST(Text, CleanReplyAndSecondField) {
    struct Case {
        const char* in;
        const char* clean;
    };
    const Case cases[] = {
        {"  KV Research,HXC-510\r\n", "KV Research,HXC-510"},
        {"***", "***"},
        {"\r\nV4, 4400\r\n***:4400\r\n", "V4, 4400"},
        {"first\r\nsecond", "first"},
        {"a b\tc", "a b"},
        {"x\x7fy", "x"},
        {" \x01 ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(unitscout::CleanReply(c.in), c.clean) << c.in;
    EXPECT_EQ(unitscout::SecondField("KV RESEARCH, QPX-7350, CH321123, 012.01f"), "QPX-7350");
    EXPECT_EQ(unitscout::SecondField("a,b"), "");
    EXPECT_EQ(unitscout::SecondField("a,  ,c"), "");
    EXPECT_EQ(unitscout::SecondField(",x,"), "x");
}

TEST(Text, ArgumentsOfTheRawCommandLine) {
    struct Case {
        const char* raw;
        const char* args;
    };
    const Case cases[] = {
        {"\"/opt/kv/unitscout\"", ""},                  // from its icon
        {"\"/opt/kv/unitscout\" Scan", "Scan"},         // quoted path and one blank
        {"\"/opt/kv/unitscout\" scan", "scan"},
        {"/opt/kv/unitscout Scan", "itscout Scan"},  // unquoted: from index len + 1, still holds the word
        {"unitscout", ""},                               // too short: no arguments
        {"us", ""},
        {"\"/x/unitscout\" -debug  ", "-debug"},
    };
    for (const Case& c : cases) EXPECT_EQ(unitscout::ArgumentsFromCommandLine(c.raw, "unitscout"), c.args) << c.raw;
}

TEST_F(ScoutTest, LogLineFormatAndTheMissingFolder) {
    unitscout::AppFolder = app();
    unitscout::LoggingEnabled = false;
    EXPECT_FALSE(unitscout::WriteLogFile("Message", "off"));
    unitscout::LoggingEnabled = true;
    EXPECT_FALSE(unitscout::WriteLogFile("", "x"));
    EXPECT_FALSE(unitscout::WriteLogFile("Message", ""));
    // "Logs" is missing: the first attempt fails, the folder is made, the
    // second attempt writes.
    EXPECT_TRUE(unitscout::WriteLogFile("Message", "unitscout: one"));
    EXPECT_TRUE(unitscout::WriteLogFile("Message", "unitscout: two"));
    // Formed with "\n\r" and written in text mode: each line ends CR LF CR.
    EXPECT_EQ(log("Message"), std::string(kStamp) + "\tunitscout: one\r\n\r" + kStamp + "\tunitscout: two\r\n\r");
    // A folder in the log's place: three attempts, then failure.
    ::mkdir((app() + "Logs/Error.log").c_str(), 0777);
    EXPECT_FALSE(unitscout::WriteLogFile("Error", "x"));
}

TEST_F(Link, ConnectionStringEdgeCases) {
    struct Case {
        const char* cs;
        bool opens;
        int kind, port;        // the linkcore open, when one is made (kind -1: none)
        const char* logName;   // a log line expected, if any
        const char* logLine;
    };
    const Case cases[] = {
        {"KV,TESSEL_USB,3", true, 3, 3, nullptr, nullptr},
        {"KV, TESSEL_USB_PM, 2", true, 3, 2, nullptr, nullptr},
        {"KV, HARWICK_BM_USB, 0", true, 4, 0, nullptr, nullptr},
        {"KV, SERIALM_9600_8N1, 4", true, 0, 4, nullptr, nullptr},
        {"KV, SERIALM_57600_8N1, 1", true, 1, 1, nullptr, nullptr},
        {"KV, SERIALM_115200_8N1, 7, UNIT#2,1", true, 6, 7, nullptr, nullptr},
        {"KV, GPIBM, 4", true, 11, 4, nullptr, nullptr},
        {"KV, TESSEL_USB", false, -1, 0, nullptr, nullptr},
        {"KV, 5, 0", false, -1, 0, "Error", "unitscout: Unsupported KV Device Driver Attempted-> KV, 5, 0"},
        {"KV, WORD 5, 2", true, 5, 2, "Message",
         "unitscout: Potential Unsupported KV Device Driver Attempted-> KV, WORD 5, 2 at (5) linkcoreId"},
        {"KV, WORD 5", false, -1, 0, "Error", "unitscout: Missing Instance Number on unknown driver type??"},
        {"KV, WORD 5, x", false, -1, 0, "Error", "unitscout: Could not convert unknown driver type instance to number"},
        {"XYZ, 1", false, -1, 0, "Error", "unitscout: Could not identify connection type from XYZ, 1"},
        {"NI, GPIB, 31", false, -1, 0, "Error", "unitscout: Error parsing GPIB Address Out Of Range [0-30] @ 31"},
        {"NI, GPIB, x", false, -1, 0, "Error", "unitscout: Error parsing GPIB Address from NI, GPIB, x"},
        {"NI, RS232, 9600, N, 8, 1", false, -1, 0, "Error",
         "unitscout: Error Setting RS232 Infromation from NI, RS232, 9600, N, 8, 1"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(app() + "Logs");
        TMainScanner s;
        unitscout::LoggingEnabled = true;
        link.opens.clear();
        EXPECT_EQ(s.OpenConnection(c.cs), c.opens) << c.cs;
        EXPECT_EQ(s.CurrentConnection, c.opens ? std::string(c.cs) : std::string()) << c.cs;
        if (c.kind >= 0) {
            ASSERT_EQ(link.opens.size(), 1u) << c.cs;
            EXPECT_EQ(link.opens[0], std::make_pair(c.kind, c.port)) << c.cs;
        } else {
            EXPECT_TRUE(link.opens.empty()) << c.cs;
        }
        if (c.logName) {
            const auto lines = logLines(c.logName);
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end()) << c.cs << "\n" << log(c.logName);
        }
    }
}

TEST_F(Link, SerialSettingsKeepAnUnknownParity) {
    TMainScanner s;
    s.NI_RS232.Parity = 1;
    // No such port: the open fails, but the settings were applied first.
    EXPECT_FALSE(s.OpenConnection("NI, RS232, 1200, X, 7, 1.5, 9"));
    EXPECT_EQ(s.NI_RS232.Parity, 1);
    EXPECT_EQ(s.NI_RS232.StopBits, 1);
    EXPECT_EQ(s.NI_RS232.DataBits, 7);
    EXPECT_EQ(s.NI_RS232.BaudRate, 1200);
    EXPECT_EQ(s.NI_RS232.TimeoutValue, 300);
    s.TesselSearch.Checked = true;
    EXPECT_FALSE(s.OpenConnection("NI, RS232, 2400, O, 8, 2, 9"));
    EXPECT_EQ(s.NI_RS232.Parity, 3);
    EXPECT_EQ(s.NI_RS232.StopBits, 2);
    EXPECT_EQ(s.NI_RS232.TimeoutValue, 700);
}

TEST_F(Link, ReadPassesAndTheirTimeouts) {
    TMainScanner s;
    ASSERT_TRUE(s.OpenConnection("KV, TESSEL_USB, 0"));
    // A device that never answers: 0.2 to 1.0 of the time-out; with the
    // single-precision sums the follow-up settings get a sixth pass.
    struct Case {
        bool followUp, unitSearch;
        std::vector<float> passes;
    };
    const Case cases[] = {
        {false, false, {0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
        {true, true, {0.14f, 0.28f, 0.42f, 0.56f, 0.7f, 0.84f}},
        {true, false, {0.06f, 0.12f, 0.18f, 0.24f, 0.3f, 0.36f}},
    };
    for (const Case& c : cases) {
        s.FollowUpQuery = c.followUp;
        s.TesselSearch.Checked = c.unitSearch;
        link.reads.clear();
        EXPECT_EQ(s.QueryDevice("KV, TESSEL_USB, 0", "*IDN?"), "");
        ASSERT_EQ(link.reads.size(), c.passes.size());
        for (size_t i = 0; i < c.passes.size(); ++i) EXPECT_NEAR(link.reads[i], c.passes[i], 1e-5) << i;
    }
    // An answer ends the read, cleaned.
    s.FollowUpQuery = false;
    link.reads.clear();
    link.reply = "  KV Research,HXC-510,4711,1.2\r\n";
    EXPECT_EQ(s.ReadReply("KV, TESSEL_USB, 0"), "KV Research,HXC-510,4711,1.2");
    EXPECT_EQ(link.reads.size(), 1u);
    // Another string than the open one touches nothing.
    link.reads.clear();
    link.reply = "x";
    EXPECT_EQ(s.ReadReply("KV, TESSEL_USB, 1"), "");
    EXPECT_TRUE(link.reads.empty());
}
