/*
 * Implements the updater's flasher and the core's UI callbacks in one object. Each flash or
 * statistics run builds a fresh UsbLink and FlashProgrammer that report back through this object.
 * UI calls go to the attached view, or to a default view when none is set.
 */
#include "tools/dspflash/app/CoreFlasher.h"

#include "tools/dspflash/app/AppFiles.h"
#include "tools/dspflash/core/FlashProgrammer.h"
#include "tools/dspflash/core/UsbLink.h"

namespace dspflash {

std::string CoreFlasher::programFlash(const std::string& imageFile) {
    // Works on a copy, so the per-flash defaults filled in below never change the stored settings.
    FlashSettings s = settings;
    s.imageFile = imageFile;
    if (s.dialogFileName.empty()) s.dialogFileName = imageFile;
    if (s.registryKey.empty()) s.registryKey = kRegistrySubKey;
    UsbLink link(*this);
    FlashProgrammer programmer(link, *this);
    std::string error = programmer.ProgramFlash(s);
    link.close();
    return error;
}

void CoreFlasher::showImageStatistics(const std::string& imageFile) {
    UsbLink link(*this);
    FlashProgrammer programmer(link, *this);
    // Statistics are shown only when the image scan returns ImageOk.
    if (ScanFlashImage(imageFile, programmer.summary(), *this) == ImageOk) programmer.ShowImageStatistics(imageFile);
}

void CoreFlasher::setOptions(const FlashOptions& o) {
    settings.packetDelay = o.packetDelay;
    // crLf chooses '\n' as the terminator; otherwise '\r' is used.
    settings.terminator = o.crLf ? '\n' : '\r';
    settings.verbose = o.verbose;
    settings.clearOutput = o.clearOutput;
    settings.startConnectionString = o.startConnectionString;
}

// The identity routines' questions ("Restore to factory defaults?") are
// error boxes with Yes and No.
bool CoreFlasher::askYesNo(const std::string& caption, const std::string& text) {
    return kvui::messageBox(text, caption, kvui::MB_YESNO | kvui::MB_ICONERROR) == kvui::IDYES;
}

void CoreFlasher::messageBox(const std::string& caption, const std::string& text) {
    kvui::messageBox(text, caption, kvui::MB_OK);
}

void CoreFlasher::log(const std::string& kind, const std::string& text) { AppendLog(kind, text); }

// Sleeps through the clock seam rather than the system clock directly.
void CoreFlasher::sleepMs(int ms) { kvui::seams().clock->sleepMs(ms); }

}  // namespace dspflash
