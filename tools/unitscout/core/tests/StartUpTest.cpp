// Start-up (install record, command line, logs), the log viewers, resetting
// the settings and the selection errors of a scan.
#include "tools/unitscout/core/tests/ScoutFixture.h"

#include "platform/Registry.h"

using namespace unitscout_test;
using unitscout::TMainScanner;

namespace {

// Adds helpers for writing settings files and for reading back the message boxes the fake UI
// recorded.
class StartUp : public ScoutTest {
protected:
    // The first file turns logging on and picks KV instruments; the other two hold one line each,
    // all with CR LF endings. Tests that need no media overwrite the first file after this call.
    void loggingSettings() {
        kvtest::writeFile(file("Enumerator Settings.ini"), "ENABLE LOGGING\r\nKV INSTRUMENTS\r\n");
        kvtest::writeFile(file("RS232 Scan Settings.ini"), "KV, SERIALM_9600_8N1\r\n");
        kvtest::writeFile(file("USB Scan Settings.ini"), "KV, TESSEL_USB\r\n");
    }
    // Only Message questions are kept, in the order they were asked, so tests can compare the
    // exact sequence of message boxes.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& q : fake.ui->questions())
            if (q.kind == kvui::QuestionKind::Message) out.push_back(q.text);
        return out;
    }
};

}  // namespace

// A command line with only the quoted program path returns false (the program keeps running),
// shows the window, logs Debug Mode and writes the install record under LocalMachine.
TEST_F(StartUp, InteractiveStartWritesTheInstallRecordOnce) {
    loggingSettings();
    TMainScanner s;
    EXPECT_FALSE(s.AutoStartTimerTimer("\"" + dir() + "/unitscout\"", "unitscout"));
    EXPECT_TRUE(s.Visible);
    EXPECT_EQ(logLines("Message"), std::vector<std::string>{"unitscout: Application Started in Debug Mode"});
    kvplat::RegKey key;
    ASSERT_TRUE(key.open(kvplat::RegRoot::LocalMachine, "Software\\KV Research\\IE-INSTRUMENT_ENUMERATOR"));
    std::string v;
    EXPECT_TRUE(key.readString("APP_TYPE", v) && v == "IE");
    EXPECT_TRUE(key.readString("APP_PATH", v) && v == app());
    EXPECT_TRUE(key.readString("APP_NAME", v) && v == "UNITSCOUT.EXE");
    EXPECT_TRUE(key.readString("VERSION", v) && v == "1.1");
    EXPECT_TRUE(key.readString("DESCRIPTION", v) &&
                v == "unitscout, Instrument Enumerator.  Enables polling of all appropriate communication media in an "
                     "attempt to identify devices attached to them.");
    // An existing record is left as it is.
    ASSERT_TRUE(key.writeString("VERSION", "0.9"));
    // A second start finds the record already there, so the VERSION value of 0.9 written above
    // must survive.
    TMainScanner again;
    again.AutoStartTimerTimer("\"" + dir() + "/unitscout\"", "unitscout");
    EXPECT_TRUE(key.readString("VERSION", v) && v == "0.9");
    EXPECT_TRUE(messages().empty());
}

// Any argument other than SCAN, here -x, shows the message and still returns false with the window
// visible.
TEST_F(StartUp, OtherArgumentsShowTheMessageThenTheWindow) {
    TMainScanner s;
    EXPECT_FALSE(s.AutoStartTimerTimer("\"" + dir() + "/unitscout\" -x", "unitscout"));
    EXPECT_TRUE(s.Visible);
    EXPECT_EQ(messages(), std::vector<std::string>{"Invalid Command Line Arguments."});
}

// SCAN returns true so the program ends. The progress callback runs, the window stays hidden and
// the settings file is left byte for byte as written.
TEST_F(StartUp, UnattendedScanEndsAndSavesNoSettings) {
    loggingSettings();
    // With only ENABLE LOGGING left, no media is selected, so the scan logs one error and still
    // deletes and saves Findings.xls.
    kvtest::writeFile(file("Enumerator Settings.ini"), "ENABLE LOGGING\r\n");  // no media
    TMainScanner s;
    bool progressShown = false;
    EXPECT_TRUE(s.AutoStartTimerTimer("\"" + dir() + "/unitscout\" SCAN", "unitscout", [&] { progressShown = true; }));
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(s.Visible);
    EXPECT_EQ(kvtest::readFile(file("Enumerator Settings.ini")), "ENABLE LOGGING\r\n");
    const auto lines = logLines("Message");
    // Asserting three lines first keeps the index reads safe; the lines between the second and the
    // last are not checked.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "unitscout: Application Started in Normal Mode");
    EXPECT_EQ(lines[1], "unitscout: Deleted " + app() + "Findings.xls");
    EXPECT_EQ(lines.back(), "unitscout: Saved Enumerator Findings in " + app() + "Findings.xls");
    EXPECT_EQ(logLines("Error"), std::vector<std::string>{"unitscout: Trying to scan on no selected media."});
}

// Enhanced mode with OTHER SEARCH but no OtherSearchParams.txt makes RunScan clear that box with a
// message. The scan then stops on having no media and leaves the window idle.
TEST_F(StartUp, MissingOtherSearchParamsUnselectsOtherSearch) {
    kvtest::writeFile(file("ENHANCEDMODE"), "");
    kvtest::writeFile(file("Enumerator Settings.ini"), "KV INSTRUMENTS\r\nOTHER SEARCH\r\n");
    TMainScanner s;
    s.LoadSettingsFiles();
    ASSERT_TRUE(s.OtherSearch.Checked);
    s.RunScan();
    EXPECT_FALSE(s.OtherSearch.Checked);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Error: Missing or Corrupt 'OtherSearchParams.txt' file.\n\rOther "
                                                    "Search will not be performed.",
                                                    "Error: No Media Types are selected in Scan Media Selection."}));
    EXPECT_EQ(s.ScanCaption, "No Connections Found");
    EXPECT_TRUE(s.ScanButtonEnabled);
    EXPECT_FALSE(s.Scanning);
}

TEST_F(StartUp, LogViewersAndResettingTheSettings) {
    loggingSettings();
    TMainScanner s;
    s.LoadSettingsFiles();
    int shown = 0;
    s.ShowSettingsForm = [&] { ++shown; };
    // Without an Error log file, only the message appears and the settings form is never shown.
    s.ErrorLog1Click();  // no error log yet
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Error Opening Error Log. Perhaps Logging was never enabled."});
    // The fake clock stamps the line with kStamp and a tab. The viewer's list holds that stamped
    // line plus an empty last entry.
    unitscout::WriteLogFile("Message", "unitscout: hello");
    s.MessageLog1Click();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(s.Settings.Caption, "Message Log Contents");
    EXPECT_EQ(s.Settings.SettingsIni, std::vector<std::string>({std::string(kStamp) + "\tunitscout: hello", ""}));
    EXPECT_EQ(s.Settings.Width, 800);

    // Reset: No leaves everything; Yes deletes the files and closes
    // without saving.
    fake.ui->answerMessage(kvui::IDNO);
    // After No, the settings files are still on disk.
    s.ResetSettings1Click();
    EXPECT_TRUE(unitscout::FileExists(file("USB Scan Settings.ini")));
    bool closed = false;
    s.CloseWindow = [&] { closed = true; };
    // ENHANCEDMODE is created so that the Yes path has to delete it as well.
    kvtest::writeFile(file("ENHANCEDMODE"), "");
    fake.ui->answerMessage(kvui::IDYES);
    s.ResetSettings1Click();
    EXPECT_TRUE(closed);
    // CloseWindow here only sets a flag, so the test runs FormClose itself. The files are checked
    // afterwards to prove the close did not write them back.
    s.FormClose();
    for (const char* f : {"Enumerator Settings.ini", "RS232 Scan Settings.ini", "USB Scan Settings.ini", "ENHANCEDMODE"})
        EXPECT_FALSE(unitscout::FileExists(file(f))) << f;
    EXPECT_EQ(messages().back(), "The program will now close, you will have to restart it manually.");
}
