/*
 * Exercises the log writer and the two marker files the form keeps in the app folder. WriteLogFile
 * appends stamped lines to a named log under Logs only while the global LoggingEnabled is set. The
 * first line of the "Enable Logger" marker chooses DumpFormat, which decides whether a tab or a
 * ';' follows the stamp. A menu click rewrites that marker without changing the current run's
 * DumpFormat. "Dont Wrap Text" plays the same part for word wrap, and the log viewer, stamp text,
 * log clearing and about text are covered too.
 */
#include "tools/wiretalk/core/tests/WiretalkFixture.h"

using namespace wiretalk_test;
using wiretalk::TTerminalForm;
using wiretalk::WriteLogFile;

class LogFiles : public WiretalkTest {};

// With logging off, a write returns 0 and does not even create the Logs folder.
TEST_F(LogFiles, NothingIsWrittenWhileLoggingIsOff) {
    TTerminalForm form;
    EXPECT_FALSE(wiretalk::LoggingEnabled);
    EXPECT_EQ(WriteLogFile("Error", "wiretalk: x"), 0);
    EXPECT_FALSE(std::filesystem::exists(app() + "Logs"));
}

// Trailing blanks and line breaks are trimmed. An inner line feed becomes CRLF with no stamp on
// the continuation, and an empty message writes nothing and returns 0.
TEST_F(LogFiles, LinesAreTrimmedAndEndInCrLf) {
    enableLogger();
    TTerminalForm form;
    ASSERT_TRUE(wiretalk::LoggingEnabled);
    EXPECT_FALSE(wiretalk::DumpFormat);
    struct Case {
        const char* message;
        std::string bytes;
    };
    const Case cases[] = {
        {"wiretalk: Creating Settings", std::string(kStamp) + "\twiretalk: Creating Settings\r\n"},
        {"Sent -> ABC\r\n  ", std::string(kStamp) + "\tSent -> ABC\r\n"},
        {"first\nsecond", std::string(kStamp) + "\tfirst\r\nsecond\r\n"},  // the second line has no stamp
        {"", ""},                                                          // nothing for an empty message
    };
    // Collects the bytes of every case, since all of them append to the same Message log.
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_EQ(WriteLogFile("Message", c.message), c.bytes.empty() ? 0 : 1) << c.message;
        expected += c.bytes;
    }
    // The first line made the Logs folder.
    EXPECT_EQ(log("Message"), expected);
    // An empty log name is refused with 0.
    EXPECT_EQ(WriteLogFile("", "x"), 0);
    // Logs append.
    EXPECT_EQ(WriteLogFile("Terminal Activity", "a"), 1);
    EXPECT_EQ(WriteLogFile("Terminal Activity", "b"), 1);
    EXPECT_EQ(log("Terminal Activity"), std::string(kStamp) + "\ta\r\n" + kStamp + "\tb\r\n");
}

// Only a first line of exactly "DUMP FORMAT" selects dump format, with or without a CRLF after it.
// Lower case, a trailing blank or a leading empty line each defeat it.
TEST_F(LogFiles, TheMarkersFirstLineChoosesTheDumpFormat) {
    struct Case {
        const char* marker;
        bool dump;
    };
    const Case cases[] = {
        {"DUMP FORMAT\r\n", true},
        {"DUMP FORMAT", true},
        {"dump format\r\n", false},
        {"DUMP FORMAT \r\n", false},
        {"", false},
        {"\r\nDUMP FORMAT\r\n", false},
    };
    for (const Case& c : cases) {
        enableLogger(c.marker);
        TTerminalForm form;
        EXPECT_EQ(wiretalk::DumpFormat, c.dump) << c.marker;
        EXPECT_EQ(form.SaveLogsinDumpFileFormat.Checked, c.dump) << c.marker;
        EXPECT_TRUE(form.SaveLogsinDumpFileFormat.Enabled);
        EXPECT_TRUE(form.EnableLogger.Checked);
    }
    // The last form in the loop came from a marker that starts with an empty line, so a tab
    // follows the stamp.
    WriteLogFile("Error", "wiretalk: bad");
    EXPECT_EQ(log("Error"), std::string(kStamp) + "\twiretalk: bad\r\n");
    enableLogger("DUMP FORMAT\r\n");
    TTerminalForm form;
    WriteLogFile("Error", "wiretalk: dumped");
    // Under dump format, ';' follows the stamp, and the earlier tab line stays in the file.
    EXPECT_EQ(log("Error"), std::string(kStamp) + "\twiretalk: bad\r\n" + kStamp + ";wiretalk: dumped\r\n");
}

// The click writes the marker as "DUMP FORMAT\r\n" or empty, following the dump item, and turns
// logging on at once while DumpFormat keeps its value. Unchecking the item deletes the marker and
// turns logging off.
TEST_F(LogFiles, TheEnableLoggerItemWritesAndDeletesTheMarker) {
    TTerminalForm form;
    EXPECT_FALSE(form.EnableLogger.Checked);
    EXPECT_FALSE(form.SaveLogsinDumpFileFormat.Enabled);
    // A screen kept in the scratch memo survives the marker.
    form.FileIO.Lines = {"stored screen"};

    form.EnableLogger.Checked = true;  // the item checks itself
    form.SaveLogsinDumpFileFormat.Checked = true;
    form.EnableLoggerClick();
    EXPECT_TRUE(wiretalk::LoggingEnabled);
    EXPECT_FALSE(wiretalk::DumpFormat);  // this run keeps its separator
    EXPECT_EQ(kvtest::readFile(app() + "Enable Logger"), "DUMP FORMAT\r\n");
    // The marker is written without disturbing the FileIO scratch memo.
    EXPECT_EQ(form.FileIO.Lines, std::vector<std::string>{"stored screen"});

    form.SaveLogsinDumpFileFormat.Checked = false;
    form.EnableLoggerClick();
    EXPECT_EQ(kvtest::readFile(app() + "Enable Logger"), "");

    form.EnableLogger.Checked = false;
    form.EnableLoggerClick();
    EXPECT_FALSE(wiretalk::LoggingEnabled);
    EXPECT_FALSE(form.SaveLogsinDumpFileFormat.Enabled);
    EXPECT_FALSE(std::filesystem::exists(app() + "Enable Logger"));
    EXPECT_EQ(WriteLogFile("Error", "x"), 0);
}

// A missing log yields a message and no viewer. An existing one opens with its whole text under
// the log's caption.
TEST_F(LogFiles, ViewingALog) {
    enableLogger();
    TTerminalForm form;
    form.ViewErrorLog1Click();
    form.ViewActivityLog1Click();
    ASSERT_EQ(fake_.ui->questions().size(), 2u);
    EXPECT_EQ(fake_.ui->questions()[0].text, "Error.log could not be opened.  Logging may have never been enabled.");
    EXPECT_EQ(fake_.ui->questions()[1].text,
              "Terminal Activity.log could not be opened. Logging may have never been enabled.");
    EXPECT_TRUE(viewer_->shown.empty());

    WriteLogFile("Message", "wiretalk: hello");
    form.ViewMessageLog1Click();
    ASSERT_EQ(viewer_->shown.size(), 1u);
    EXPECT_EQ(viewer_->shown[0].caption, "Message Log");
    EXPECT_EQ(viewer_->shown[0].text, std::string(kStamp) + "\twiretalk: hello\r\n");
}

TEST_F(LogFiles, TimeStampsAtNoonAndMidnight) {
    // 2026-12-12 15:27:05 UTC, then 12:00:00 and 00:00:00 that day.
    fake_.clock->setWallMs(1797089225000LL);
    // Twelve-hour time with no leading zero on the hour; exactly midnight prints only the date, as
    // the third case shows.
    EXPECT_EQ(wiretalk::DateTimeText(), "12/12/2026 3:27:05 PM");
    fake_.clock->setWallMs(1797076800000LL);
    EXPECT_EQ(wiretalk::DateTimeText(), "12/12/2026 12:00:00 PM");
    fake_.clock->setWallMs(1797033600000LL);
    EXPECT_EQ(wiretalk::DateTimeText(), "12/12/2026");
    fake_.clock->setWallMs(1797033601000LL);
    EXPECT_EQ(wiretalk::DateTimeText(), "12/12/2026 12:00:01 AM");
}

// From the menu, clearing asks a "Warning!" question, and Cancel keeps the logs. With the
// RunScript1 sender the logs go without a question, so the count stays at 1.
TEST_F(LogFiles, ClearingTheLogsAndTheWrapMarker) {
    enableLogger();
    TTerminalForm form;
    EXPECT_TRUE(form.WordWrap.Checked);
    WriteLogFile("Error", "e");
    WriteLogFile("Message", "m");
    // Cancel keeps them; a script deletes without asking.
    fake_.ui->answerMessage(kvui::IDCANCEL);
    form.ClearLogFiles1Click();
    EXPECT_NE(log("Error"), "");
    ASSERT_EQ(fake_.ui->questions().size(), 1u);
    EXPECT_EQ(fake_.ui->questions()[0].title, "Warning!");
    form.ClearLogFiles1Click(wiretalk::Sender::RunScript1);
    EXPECT_EQ(log("Error"), "");
    EXPECT_EQ(log("Message"), "");
    EXPECT_EQ(fake_.ui->questions().size(), 1u);

    form.FileIO.Lines = {"kept"};
    // Unchecking wrap writes an empty "Dont Wrap Text" marker that the next form reads; checking
    // it again deletes the marker.
    form.WordWrap.Checked = false;  // the item checks itself
    form.WordWrapClick();
    EXPECT_FALSE(form.Terminal.WordWrap);
    EXPECT_EQ(kvtest::readFile(app() + "Dont Wrap Text"), "");
    EXPECT_EQ(form.FileIO.Lines, std::vector<std::string>{"kept"});
    {
        TTerminalForm next;
        EXPECT_FALSE(next.WordWrap.Checked);
        EXPECT_FALSE(next.Terminal.WordWrap);
    }
    form.WordWrap.Checked = true;
    form.WordWrapClick();
    EXPECT_FALSE(std::filesystem::exists(app() + "Dont Wrap Text"));
}

TEST_F(LogFiles, TheAboutText) {
    // Each line ends in 17 blanks followed by "\n\r", and a blank line is one more tail.
    const std::string tail = std::string(17, ' ') + "\n\r";
    EXPECT_EQ(TTerminalForm::AboutText(),
              "wiretalk - Instrument Terminal     Version 2.7" + tail + "Dec 26, 2003" + tail + tail +
                  "To Start this application without inadvertently overwriting the 'KV Terminal Settings.ini' file "
                  "use the 'Auto' command line parameter." +
                  tail + "To log all communications traffic, make sure the Settings->Enable Logger option is checked." +
                  tail + tail + "Last Updated   12/13/04");
}
