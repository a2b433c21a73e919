/*
 * Builds, once, a table from each Page to the static content its window is drawn from, and hands
 * entries out by reference. makeContents reuses one PageContent p along each chain of pages: p =
 * {} resets it at the start of a chain, and each later page changes only the fields that differ,
 * so it inherits caption, buttons and any other field set before. The table lives in a
 * function-local static, built on first use and kept for the rest of the program. A page with no
 * entry gets an empty default.
 */
#include "tools/devprep/qt/Pages.h"

#include <map>

namespace kvdp {

namespace {

// These object names are what WizardPage hands to Wizard::pressed and what pressed compares
// against, so renaming one changes navigation.
const PageButton kContinue{"cmdContinue", "Continue"};
const PageButton kExit{"cmdExit", "Exit"};
const PageButton kRepeat{"cmdRepeat", "Repeat Process"};

// Captions shared by the pages of one chain.
const char* const kDriverCaption = "USB Device Driver Procedure";
const char* const kUpdateCaption = "Update USB Device Driver Procedure";
const char* const kRealTimeCaption = "KV Real-Time Device USB Detection";
const char* const kRealTimeUpdateCaption = "Update KV Real-Time USB Device Driver";
// The shared first instruction of both Device Manager update chains.
const char* const kDeviceManager =
    "Open the Device Manager: click Start, Settings, Control Panel, System, then the \"Hardware\" tab and "
    "\"Device Manager\".";

// Sizes are in twips and pixels() divides them by 15: the splash's 7380 by 4245 becomes 492 by 283
// pixels.
std::map<Page, PageContent> makeContents() {
    std::map<Page, PageContent> c;
    PageContent p;

    // The splash window is drawn by buildSplash, which uses only caption and size from this entry.
    p = {};
    p.caption = "Vantorix USB Device Identification";
    p.widthTwips = 7380;
    p.heightTwips = 4245;
    c[Page::Splash] = p;

    p = {};
    p.caption = "KV USB Device Initialization Procedure";
    p.widthTwips = 7215;
    p.heightTwips = 4980;
    p.heading = "Welcome to the KV Real-Time USB Device Initialization";
    // Each entry becomes one label, named lblLine1, lblLine2 and so on in order.
    p.lines = {"This procedure guides you through installing or updating the drivers of all KV USB devices "
               "of your system.",
               "Please follow the instructions carefully. Leaving the procedure before it has finished may "
               "leave your system unable to communicate with its instruments."};
    // Shown after the lines as the next-numbered label, here lblLine3, in bold.
    p.boldLine = "Before you continue, make sure that all system components are turned off.";
    p.buttons = {kContinue, kExit};
    c[Page::MainMenu] = p;

    p = {};
    p.caption = "KV Thermal Cycler Detection";
    p.widthTwips = 7215;
    p.heightTwips = 4980;
    p.heading = "Thermal Cycler Detection ";
    // Side buttons carry their own object names, which Wizard::pressed tests on this page; the
    // third field is the note shown beside each.
    p.sideButtons = {{"cmdLumetra", "Lumetra/Lumetra2", "For Lumetra or Lumetra2 systems."},
                     {"cmdNoAcolyts", "Cyclarix", "For a Vireo4 detector on a Cyclarix (HXC-510)."},
                     {"cmdPetilux", "Petilux", "For a Petilux system (QPX-7120)."}};
    p.lines = {"For a Vireo4 detector on a Cyclarix Bivane Acolyt (HXC-531):",
               "Step 1: connect the USB cable(s) to the Acolyt(s).",
               "Step 2: switch the Acolyt(s) on (the switch is at the back), then press Continue."};
    // buildPage underlines only the first of the lines when this is set.
    p.underlineNotes = true;
    p.buttons = {kContinue, kExit};
    c[Page::CycerDetIntro] = p;

    // The cycler's new-driver chain.
    p = {};
    // New2 to New6 share this caption and both buttons; each later page changes only size, lines
    // and pictures.
    p.caption = kDriverCaption;
    p.widthTwips = 8190;
    p.heightTwips = 8895;
    p.lines = {"The \"Found New Hardware Wizard\" opens for the KV USB device. Choose \"No, not this time\" "
               "and click \"Next\".",
               "Then choose \"Install from a list or specific location (Advanced)\" and click \"Next\"."};
    p.pictures = {"Found New Hardware Wizard: No, not this time",
                  "Found New Hardware Wizard: Install from a list or specific location (Advanced)"};
    p.buttons = {kContinue, kExit};
    c[Page::New2] = p;

    // p still holds New2's caption, width and buttons, so only height, lines and pictures change.
    p.heightTwips = 9165;
    p.lines = {"Tick \"Include this location in the search\", click \"Browse\", choose the folder "
               "\"\\Program Files\\Lumetra Monitor 3\\Drivers\", click \"OK\" and then \"Next\".",
               "A \"Hardware Installation\" warning names the driver \"KV Thermal Cycler (Before "
               "Renumeration)\": click \"Coninue Anyway\"."};
    p.pictures = {"Search location: Drivers folder", "Hardware Installation warning"};
    c[Page::New3] = p;

    p.heightTwips = 9045;
    p.lines = {"Click \"Finish\" for \"KV Thermal Cycler (Before Renumeration)\".",
               "The wizard opens again for \"KV Thermal Cycler (After Renumeration)\": choose \"No, not this "
               "time\" and click \"Next\"."};
    p.pictures = {"Completing the Found New Hardware Wizard", "Found New Hardware Wizard: No, not this time"};
    c[Page::New4] = p;

    p.heightTwips = 8895;
    p.lines = {"Choose \"Install from a list or specific location (Advanced)\" and click \"Next\".",
               "Tick \"Include this location in the search\", browse to the Drivers folder and click \"Next\"."};
    p.pictures = {"Install from a list or specific location (Advanced)", "Search location: Drivers folder"};
    c[Page::New5] = p;

    // The only width change in this chain. New6 keeps Exit, but pressed does nothing for it there.
    p.widthTwips = 8160;
    p.heightTwips = 8820;
    p.lines = {"The warning for \"KV Thermal Cycler (After Renumeration)\" appears: click \"Continue Anyway\".",
               "Then click \"Finish\"."};
    p.pictures = {"Hardware Installation warning", "Completing the Found New Hardware Wizard"};
    c[Page::New6] = p;

    // The cycler's update chain.
    p = {};
    // This intro has no lines and only Continue, so no exit question can be asked from it.
    p.caption = kUpdateCaption;
    p.widthTwips = 7215;
    p.heightTwips = 4980;
    p.heading = "Update KV Thermal Cycler USB Device Driver(s) Procedure ";
    // Overrides the default of 12 points.
    p.headingPoints = 14;
    p.headingCentred = true;
    p.buttons = {kContinue};
    c[Page::Update] = p;

    // Reset again so the intro's heading and centring do not carry into the steps.
    p = {};
    p.caption = kUpdateCaption;
    p.widthTwips = 8190;
    p.heightTwips = 8895;
    // Two lines, so the page gets lblLine1 and lblLine2.
    p.lines = {kDeviceManager, "Double-click \"KV Thermal Cycler (After Renumeration)\"."};
    p.pictures = {"System Properties: Hardware", "Device Manager"};
    p.buttons = {kContinue, kExit};
    c[Page::Update2] = p;

    // Update3 and Update4 inherit caption and buttons from Update2.
    p.widthTwips = 8160;
    p.heightTwips = 8745;
    p.lines = {"Open the \"Driver\" tab and click \"Update Driver\".",
               "In the wizard choose \"No, not at this time\" and click \"Next\"."};
    p.pictures = {"Device properties: Driver", "Hardware Update Wizard: No, not at this time"};
    c[Page::Update3] = p;

    p.heightTwips = 8895;
    p.lines = {"Choose \"Install from a list or specific location (Advanced)\".",
               "Tick \"Include this location in the search\", browse to the Drivers folder and click \"Next\"."};
    p.pictures = {"Install from a list or specific location (Advanced)", "Search location: Drivers folder"};
    c[Page::Update4] = p;

    p.heightTwips = 9330;
    p.lines = {"The warning for \"KV Thermal Cycler (After Renumeration)\" appears: click \"Continue Anyway\".",
               "Then click \"Finish\"."};
    // Becomes lblLine3, after the two lines.
    p.boldLine = "With more than one such device, repeat these steps for each instance in the Device Manager.";
    p.pictures = {"Hardware Installation warning", "Completing the Hardware Update Wizard"};
    // Repeat stands leftmost; simpleNext sends it back to Update2.
    p.buttons = {kRepeat, kContinue, kExit};
    c[Page::Update5] = p;

    // The firmware scan.
    p = {};
    p.caption = "Cyclarix Bivane Acolyt Firmware Scanner/Updater";
    p.widthTwips = 7185;
    p.heightTwips = 4830;
    // scanTimer rewrites lblLine1 and clears lblLine2 and lblLine3 without checking that they
    // exist, so this page needs at least these three lines.
    p.lines = {"A Vireo4 detector on a Cyclarix Bivane Acolyt needs the proper firmware on the Acolyt(s).",
               "The firmware scanner will now scan the Acolyts.", "This may take several minutes..."};
    // Only Continue; load hides it until the scan has finished.
    p.buttons = {kContinue};
    c[Page::TessScan] = p;

    // The detector.
    p = {};
    p.caption = kRealTimeCaption;
    p.widthTwips = 7185;
    p.heightTwips = 4830;
    p.heading = "Real-Time Detection ";
    p.headingCentred = true;
    p.lines = {"Step 1: connect the USB cable(s) of the Vireo4 detector(s) or Petilux(es) to your PC.",
               "Step 2: a Vireo4 detector in a Cyclarix (HXC-510) needs its external power brick; in a "
               "Cyclarix Bivane Acolyt base it does not.",
               "Step 3: switch the Petilux on."};
    // Continue here is answered by afterRealTimeDet with the current marker state.
    p.buttons = {kContinue, kExit};
    c[Page::RealTimeDet] = p;

    // Reset so nothing from the detection page carries into the new-driver chain.
    p = {};
    p.caption = kRealTimeCaption;
    p.widthTwips = 8160;
    p.heightTwips = 9570;
    p.lines = {"The \"Found New Hardware Wizard\" opens for the KV USB device. Choose \"No, not this time\" "
               "and click \"Next\".",
               "Then choose \"Install from a list or specific location (Advanced)\" and click \"Next\"."};
    p.pictures = {"Found New Hardware Wizard: No, not this time",
                  "Found New Hardware Wizard: Install from a list or specific location (Advanced)"};
    p.buttons = {kContinue, kExit};
    c[Page::RealTimeNew] = p;

    // RealTimeNew1 inherits caption, width and buttons from RealTimeNew.
    p.heightTwips = 8745;
    p.lines = {"Tick \"Include this location in the search\", browse to the Drivers folder and click \"Next\".",
               "The warning for \"KV Real-time Detector USB Device\" appears: click \"Continue Anyway\"."};
    p.pictures = {"Search location: Drivers folder", "Hardware Installation warning"};
    c[Page::RealTimeNew1] = p;

    // Neither size changes, so RealTimeNew2 keeps RealTimeNew1's size. Its single picture spans
    // the full width.
    p.lines = {"Click \"Finish\" for \"KV Real-time Detector USB Device\".",
               "With more than one detector the wizard runs again: repeat the previous steps for each."};
    p.pictures = {"Completing the Found New Hardware Wizard"};
    // Repeat returns to RealTimeNew, and Continue goes to the final page.
    p.buttons = {kRepeat, kContinue, kExit};
    c[Page::RealTimeNew2] = p;

    p = {};
    p.caption = "Update KV USB Device Driver Procedure";
    p.widthTwips = 7215;
    p.heightTwips = 4980;
    // Same layout as the cycler update intro: a 14-point centred heading and Continue alone.
    p.heading = "Update KV Real-Time USB Device Driver(s)  Procedure ";
    p.headingPoints = 14;
    p.headingCentred = true;
    p.buttons = {kContinue};
    c[Page::RealtimeUpdateIntro] = p;

    // Reset so the intro's heading does not carry into the steps.
    p = {};
    p.caption = kRealTimeUpdateCaption;
    p.widthTwips = 8160;
    p.heightTwips = 8745;
    p.lines = {kDeviceManager, "Double-click \"KV Real-time Detector USB Device\"."};
    p.pictures = {"System Properties: Hardware", "Device Manager"};
    p.buttons = {kContinue, kExit};
    c[Page::RealTimeUpdate] = p;

    // RealTimeUpdate2 to RealTimeUpdate4 inherit caption and buttons and change only size, lines
    // and pictures.
    p.widthTwips = 8190;
    p.heightTwips = 8895;
    p.lines = {"Open the \"Driver\" tab and click \"Update Driver\".",
               "In the wizard choose \"No, not at this time\" and click \"Next\"."};
    p.pictures = {"Device properties: Driver", "Hardware Update Wizard: No, not at this time"};
    c[Page::RealTimeUpdate2] = p;

    p.widthTwips = 8160;
    p.heightTwips = 9045;
    p.lines = {"Choose \"Install from a list or specific location (Advanced)\".",
               "Tick \"Include this location in the search\", browse to the Drivers folder and click \"Next\"."};
    p.pictures = {"Install from a list or specific location (Advanced)", "Search location: Drivers folder"};
    c[Page::RealTimeUpdate3] = p;

    p.widthTwips = 8190;
    p.heightTwips = 8895;
    p.lines = {"The warning for \"KV Real-time Detector USB Device\" appears: click \"Continue Anyway\".",
               "Then click \"Finish\"."};
    // Becomes lblLine3, after the two lines.
    p.boldLine = "With more than one detector, repeat these steps for each instance in the Device Manager.";
    p.pictures = {"Hardware Installation warning", "Completing the Hardware Update Wizard"};
    p.buttons = {kRepeat, kContinue, kExit};
    // Repeat returns to RealTimeUpdate, and Continue goes to the final page.
    c[Page::RealTimeUpdate4] = p;

    p = {};
    p.caption = "KV USB Device Installation Procedure";
    p.widthTwips = 7215;
    p.heightTwips = 4980;
    p.lines = {"You have finished the USB device installation procedure.",
               "Support and updates: www.kvresearch.example and support.kvresearch.example"};
    // Exit alone; pressed answers it on this page by closing and ending the program without a
    // question.
    p.buttons = {kExit};
    c[Page::Exit] = p;
    return c;
}

}  // namespace

// The first call builds the table. Any page without an entry, Page::None for one, gets the static
// default with zero size, no texts and no buttons.
const PageContent& pageContent(Page page) {
    static const std::map<Page, PageContent> contents = makeContents();
    static const PageContent none;
    auto it = contents.find(page);
    return it == contents.end() ? none : it->second;
}

}  // namespace kvdp
