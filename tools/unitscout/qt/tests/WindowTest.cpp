// The main window offscreen: scans through the window, cancelling, no media,
// and a picture of the findings tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include "sim/cycler/SimCyclerPorts.h"
#include "tools/unitscout/qt/ScannerWindows.h"
#include "ui/TerminalSeams.h"
#include "ui/testing/LayoutWalker.h"
#include "ui/testing/Offscreen.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using unitscout::MainScannerWindow;

// A findings file that holds only this header means that nothing was found.
const std::string kWindowHeader =
    "Device ID\tIdentification Reply\tType of Device\tType of Instrument\tDevice Serial Number\tSoftware "
    "Version\tOrbel Serial Number\tAssociated Device\tConnection String\tOrbel Type\tUNIT\tBAY\tTime Discovered\r\n";

// A pump that lets the test look at the window between the scan's steps.
class HookPump : public kvui::MessagePump {
public:
    // Keeps the previous pump alive and forwards to it, so the scan still processes real events.
    HookPump(std::shared_ptr<kvui::MessagePump> inner, std::function<void()> hook)
        : inner_(std::move(inner)), hook_(std::move(hook)) {}
    // The hook runs after each pass of the inner pump, which lets the test watch or click the
    // window at each point where the scan yields.
    void processMessages() override {
        inner_->processMessages();
        if (hook_) hook_();
    }

private:
    std::shared_ptr<kvui::MessagePump> inner_;
    std::function<void()> hook_;
};

class Window : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        // Settings and findings files are read and written in the temporary folder.
        setenv("KV_APP_DIR", dir().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KV_APP_DIR");
        OffscreenTest::TearDown();
    }
    // The RS232 list is fixed; each test chooses the enumerator and USB lists.
    void useSettings(const std::string& enumerator, const std::string& usb) {
        kvtest::writeFile(file("Enumerator Settings.ini"), enumerator);
        kvtest::writeFile(file("RS232 Scan Settings.ini"), "KV, SERIALM_9600_8N1\r\n");
        kvtest::writeFile(file("USB Scan Settings.ini"), usb);
    }
    template <class T>
    static T* child(QWidget* w, const char* name) {
        // Widgets are found by objectName. A missing one is reported under its name, and the
        // caller still gets null.
        T* c = w->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static std::string text(QLabel* l) { return l->text().toStdString(); }
};

TEST_F(Window, DefaultUsbScanEstimatesSixteenSeconds) {
    useSettings("USB\r\nKV INSTRUMENTS\r\n", "KV, TESSEL_USB\r\nKV, HARWICK_BM_USB\r\n");
    MainScannerWindow w;
    w.autoStart("\"" + dir() + "/unitscout\"", "unitscout");
    ASSERT_TRUE(w.isVisible());
    QLabel* remaining = child<QLabel>(&w, "TimeRemaining");
    std::vector<std::string> shown;
    // Records each change of the TimeRemaining label while it is visible; repeats of the last text
    // are skipped, so shown holds the sequence of distinct estimates.
    kvui::setMessagePump(std::make_shared<HookPump>(kvui::messagePump(), [&] {
        if (remaining->isVisible() && (shown.empty() || shown.back() != text(remaining)))
            shown.push_back(text(remaining));
    }));
    // The checks follow the click directly, so the whole scan is expected to run inside it,
    // pumping messages as it goes.
    child<QPushButton>(&w, "ScanButton")->click();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "Estimated Time Remaining = 16 seconds");
    EXPECT_EQ(shown.back(), "Estimated Time Remaining = 0 seconds");
    EXPECT_EQ(w.model().Settings.ScanList.size(), 66u);
    // No device answers here, so the caption reports none, the findings hold only the header, Scan
    // is enabled again and Cancel is disabled.
    EXPECT_EQ(text(child<QLabel>(&w, "ScanCaption")), "No Connections Found");
    EXPECT_FALSE(remaining->isVisible());
    EXPECT_EQ(kvtest::readFile(file("Findings.xls")), kWindowHeader);
    EXPECT_TRUE(child<QPushButton>(&w, "ScanButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&w, "CancelButton")->isEnabled());
}

TEST_F(Window, NoMediaShowsTheBoxAndWritesTheHeader) {
    // The enumerator list lacks "USB", so no medium is selected and the scan stops with one error
    // box.
    useSettings("KV INSTRUMENTS\r\n", "KV, TESSEL_USB\r\n");
    MainScannerWindow w;
    w.autoStart("\"" + dir() + "/unitscout\"", "unitscout");
    child<QPushButton>(&w, "ScanButton")->click();
    // The fake interface records each message box instead of showing it.
    const auto q = fake.ui->questions();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].text, "Error: No Media Types are selected in Scan Media Selection.");
    EXPECT_EQ(text(child<QLabel>(&w, "ScanCaption")), "No Connections Found");
    EXPECT_EQ(kvtest::readFile(file("Findings.xls")), kWindowHeader);
}

TEST_F(Window, CancelKeepsWhatWasFoundAndTheTreeIsDrawn) {
    // linkcore and a simulated instrument on tessel0 give the scan one device to find before the
    // cancel.
    std::filesystem::create_symlink(KV_LINKCORE_PATH, dir() + "/liblinkcore.so");
    kvsim::SimCyclerOptions o;
    o.vendor = "KV Research";
    o.orbelFitted = true;
    o.softwareAlways = true;
    kvsim::SimCycler cycler(o);
    kvsim::SimCyclerUsb usb(cycler);
    ASSERT_EQ(usb.start(file("tessel0")), 0u);
    useSettings("USB\r\nKV INSTRUMENTS\r\n", "KV, TESSEL_USB\r\n");
    MainScannerWindow w;
    w.autoStart("\"" + dir() + "/unitscout\"", "unitscout");
    QPushButton* cancel = child<QPushButton>(&w, "CancelButton");
    bool clicked = false;
    kvui::setMessagePump(std::make_shared<HookPump>(kvui::messagePump(), [&] {
        // Cancels exactly once, as soon as the model counts one device and Cancel is usable;
        // clicked keeps later pump passes from clicking again.
        if (!clicked && w.model().DeviceCount == 1 && cancel->isEnabled()) {
            clicked = true;
            cancel->click();
        }
    }));
    child<QPushButton>(&w, "ScanButton")->click();
    EXPECT_TRUE(clicked);
    // The device found before the cancel stays in the findings file and in the tree.
    EXPECT_EQ(text(child<QLabel>(&w, "ScanCaption")), "Scan Aborted");
    const std::string findings = kvtest::readFile(file("Findings.xls"));
    ASSERT_EQ(findings.substr(0, kWindowHeader.size()), kWindowHeader);
    const std::string row = findings.substr(kWindowHeader.size());
    EXPECT_EQ(row.substr(0, row.find('\t')), "HXC-510 [KV, TESSEL_USB, 0] , Serial Number -> 4711, Orbel -> ORB00042");
    EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1);
    // The progress position must not pass its maximum.
    EXPECT_LT(w.model().ProgressPosition, w.model().ProgressMax + 1);

    QTreeWidget* tree = child<QTreeWidget>(&w, "FindingsTreeView");
    // The tree groups the device under the instrument vendor line from the enumerator settings.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "KV INSTRUMENTS");
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    // Both pictures must render to non-empty PNG data; checkLayout then walks the window's layout.
    EXPECT_FALSE(kvui::testing::grabPng(tree, "tree").empty());
    EXPECT_FALSE(kvui::testing::grabPng(&w, "window").empty());
    kvui::testing::checkLayout(&w, "window");
}

// Clearing the instrument search also clears the Tessel and Multibay searches it enables, and the
// OtherSearch box stays hidden.
TEST_F(Window, UnselectingTheInstrumentSearchUnselectsUnitsAndBays) {
    useSettings("USB\r\nKV INSTRUMENTS\r\nTESSEL SEARCH\r\nMULTIBAY SEARCH\r\n", "KV, TESSEL_USB\r\n");
    MainScannerWindow w;
    w.autoStart("\"" + dir() + "/unitscout\"", "unitscout");
    QCheckBox* tessel = child<QCheckBox>(&w, "TesselSearch");
    EXPECT_TRUE(tessel->isChecked());
    child<QCheckBox>(&w, "KVInstrument")->click();
    EXPECT_FALSE(tessel->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&w, "MultibaySearch")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&w, "OtherSearch")->isVisible());
}

}  // namespace

namespace {

TEST_F(Window, DoubleClickOnTheLabelRestoresTheFindings) {
    useSettings("USB\r\nKV INSTRUMENTS\r\n", "KV, TESSEL_USB\r\n");
    // A prepared findings row. Its first cell "x" does not appear in the tree text checked below,
    // which is built from other cells.
    kvtest::writeFile(file("Findings.xls"),
                      kWindowHeader + "x\tKV Research,HXC-510,9,1.0\tKV INSTRUMENTS\tHXC-510\t9\t1.0\tN/A\tUNKNOWN\t"
                                "KV, TESSEL_USB, 4\tN/A\t0\t0\tt\r\n");
    MainScannerWindow w;
    w.autoStart("\"" + dir() + "/unitscout\"", "unitscout");
    QLabel* label = child<QLabel>(&w, "Label1");
    // The double-click is delivered directly with sendEvent, so the label handles it before the
    // tree checks run.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(label, &click);
    QTreeWidget* tree = child<QTreeWidget>(&w, "FindingsTreeView");
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    // The cells HXC-510, "KV, TESSEL_USB, 4", 9 and N/A yield this node text.
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0).toStdString(),
              "HXC-510 [KV, TESSEL_USB, 4] , Serial Number -> 9, Orbel -> N/A");
}

}  // namespace
