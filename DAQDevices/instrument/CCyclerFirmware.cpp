// The cycler's firmware update: the set's description file "CONFIG", the
// flash loader's preparation and the page loop.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DAQDevices/instrument/CCycler.h"
#include "DAQDevices/instrument/DeviceConstants.h"
#include "DAQDevices/instrument/ServerModes.h"
#include "platform/AtomicSave.h"

namespace {

constexpr size_t kMaxLine = 255;

// One line of a text file: carriage returns and line feeds before it are
// skipped, so empty lines vanish. False at the end of the file. A line
// longer than kMaxLine is read whole and flagged.
bool readLine(FILE* file, std::string& line, bool& tooLong) {
    // For "a\r\n\r\nb" the calls give "a", then "b", then false. A 300-character line keeps its
    // first 255 characters and sets tooLong.
    line.clear();
    tooLong = false;
    int c = std::fgetc(file);
    while (c == '\r' || c == '\n') c = std::fgetc(file);
    if (c == EOF) return false;
    while (c != EOF && c != '\r' && c != '\n') {
        if (line.size() < kMaxLine) line.push_back(static_cast<char>(c));
        else tooLong = true;
        c = std::fgetc(file);
    }
    return true;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

struct FirmwareSet {
    std::string version;
    int pages = 0;
    int flashMask = 0;
    bool reset = false;
    std::vector<std::string> commands;
    std::vector<std::string> files;
};

// Reads "CONFIG"; false with the number of lines read outside the blocks.
bool readConfig(CCycler& cycler, FILE* file, FirmwareSet& set, int& lineCount) {
    // Keys match by prefix, in any order. The "FLASH COMMANDS" and "FILE NAMES" blocks are
    // honoured only once a positive page count is known, and are ignored before that. Their lines
    // are not added to lineCount. The read succeeds only if pages ends positive.
    std::string line;
    bool tooLong = false;
    lineCount = 0;
    // A block of exactly `pages` lines; commands must begin with "flash".
    auto block = [&](std::vector<std::string>& out, bool commands) {
        out.clear();
        for (int i = 0; i < set.pages; ++i) {
            if (!readLine(file, line, tooLong) || tooLong) return false;
            if (commands && !startsWith(line, "flash")) return false;
            out.push_back(line);
        }
        return true;
    };
    while (readLine(file, line, tooLong)) {
        ++lineCount;
        if (tooLong) return false;
        if (startsWith(line, "SOFTWARE VERSION=")) {
            char word[256] = {};
            // The offset 17 skips the key, and only the first word after it is kept.
            if (std::sscanf(line.c_str() + 17, "%255s", word) == 1) {
                set.version = word;
                // One word of at most seven characters.
                if (set.version.size() > 7) set.version.resize(7);
                cycler.log(CCycler::kLogDiag, "   version==%s", set.version.c_str());
            }
        } else if (startsWith(line, "NUMBER OF PAGES=")) {
            if (std::sscanf(line.c_str() + 16, "%d", &set.pages) == 1)
                cycler.log(CCycler::kLogDiag, "   pages==%d", set.pages);
            // If the number does not parse, pages keeps its earlier value. A value of 0 or less
            // fails the read at once.
            if (set.pages <= 0) return false;
        } else if (startsWith(line, "FLASHMASK=")) {
            if (std::sscanf(line.c_str() + 10, "%d", &set.flashMask) == 1)
                cycler.log(CCycler::kLogDiag, "   flashmask==%d", set.flashMask);
        } else if (startsWith(line, "RESET=YES")) {
            set.reset = true;
            cycler.log(CCycler::kLogDiag, "   reset required");
        } else if (set.pages > 0 && startsWith(line, "FLASH COMMANDS")) {
            if (!block(set.commands, true)) return false;
        } else if (set.pages > 0 && startsWith(line, "FILE NAMES")) {
            if (!block(set.files, false)) return false;
        }
    }
    return set.pages > 0;
}

}  // namespace

// Every failure before the page loop returns -1 without talking to the cycler. Once CONFIG reads,
// the cycler gets flash 0, nuke, flashmask and flash?, each followed by a 5-second pause. A failed
// send among those makes the result 1 and skips every page.
int CCycler::updateFirmware(const char* folder) {
    const char* const notExpected = "   CONFIG file not as expected at line %d.";
    if (!folder) {
        log(kLogDiag, notExpected, 0);
        return -1;
    }
    log(kLogDiag, "Updating cycler firmware using files in \"%s\".", folder);
    log(kLogEvent, "Attempting cycler firmware update using files in \"%s\".", folder);
    log(kLogDiag, "Reading update config file");
    FirmwareSet set;
    int lineCount = 0;
    FILE* config = kvplat::openRegularFile(std::string(folder) + "/CONFIG");
    if (!config) {
        log(kLogDiag, notExpected, 0);
        return -1;
    }
    const bool readOk = readConfig(*this, config, set, lineCount);
    std::fclose(config);
    if (!readOk) {
        log(kLogDiag, notExpected, lineCount);
        return -1;
    }

    log(kLogDiag, "Updating");
    bool ok = send("flash 0", false, 0.5) == 0;
    log(kLogDiag, "   flash 0");
    pause(5.0);
    char command[64];
    std::snprintf(command, sizeof command, "nuke %d,%d", kvdev::kFlashEraseFirst, kvdev::kFlashEraseSecond);
    if (ok) ok = send(command, false, 0.5) == 0;
    log(kLogDiag, "   %s", command);
    pause(5.0);
    std::snprintf(command, sizeof command, "   flashmask %d", set.flashMask);
    if (ok) ok = send(command, false, 0.5) == 0;
    log(kLogDiag, "%s", command);
    pause(5.0);
    if (ok) ok = send("flash?", true, 0.5) == 0;
    log(kLogDiag, "   flash?-->%s", reply_);

    int error = ok ? 0 : 1;
    for (int page = 0; error == 0 && page < set.pages; ++page) {
        // A page with no listed file name, or one whose file does not open, stops the loop with
        // -1.
        const std::string name = page < static_cast<int>(set.files.size()) ? set.files[size_t(page)] : std::string();
        FILE* records = name.empty() ? nullptr : kvplat::openRegularFile(std::string(folder) + "/" + name);
        if (!records) {
            log(kLogDiag, "   %s:  COULDN'T OPEN FILE", name.c_str());
            error = -1;
            break;
        }
        log(kLogDiag, "   %s", name.c_str());
        const std::string pageCommand =
            page < static_cast<int>(set.commands.size()) ? set.commands[size_t(page)] : std::string();
        if (pageCommand.empty()) {
            log(kLogDiag, "   %s:  NO FLASH COMMAND FOR THE PAGE", name.c_str());
            error = -1;
        } else {
            // This send's result is not checked; only a reply starting with "ERROR" fails the
            // page. The record loop below then sends nothing.
            send(pageCommand.c_str(), true, 3.0);
            log(kLogDiag, "      %s-->%s", pageCommand.c_str(), reply_);
            if (std::strncmp(reply_, "ERROR", 5) == 0) error = -1;
        }
        int number = 0;
        std::string record;
        bool tooLong = false;
        // Records go one per line with a 2-second time-out, until the file ends or a reply starts
        // with "COMPLETE". Only every 100th reply is logged, for example after records 100 and
        // 200.
        while (error == 0 && readLine(records, record, tooLong)) {
            ++number;
            if (tooLong) {
                log(kLogDiag, "      RECORD TOO LONG at record %d.", number);
                error = -1;
            } else if (send(record.c_str(), true, 2.0) != 0) {
                log(kLogDiag, "      SEND FAILURE at record %d.", number);
                error = -1;
            } else if (std::strncmp(reply_, "ERROR", 5) == 0) {
                log(kLogDiag, "      ERROR at record %d.", number);
                error = -1;
            } else if (std::strncmp(reply_, "COMPLETE", 8) == 0) {
                log(kLogDiag, "   %s", reply_);
                break;
            } else if (number % 100 == 0) {
                log(kLogDiag, "      %d:%s", number, reply_);
            }
        }
        std::fclose(records);
        if (error == 0) {
            log(kLogDiag, "   %d records uploaded from %s.", number, name.c_str());
            pause(5.0);
        }
    }
    if (error != 0) {
        log(kLogDiag, "Update failed.");
        log(kLogEvent, "A cycler update attempt failed.");
        log(kLogError, "Cycler Error: A cycler update attempt failed.");
        return error;
    }

    // open(nullptr, false) reuses the current link to re-identify, which supplies the serial
    // number the reset command needs. The reset is sent only for a positive serial number. The
    // update still returns 0 if this open fails or the reset is skipped.
    if (set.reset) {
        pause(5.0);
        if (open(nullptr, false) != 0) {
            log(kLogDiag, "open(NULL) during update fails... reset won't happen.");
        } else if (serialNumber() > 0) {
            std::snprintf(command, sizeof command, "testmode %d;reset %d", kvdev::kServiceModeOn, serialNumber());
            send(command, true, 5.0);
            log(kLogDiag, "%s-->%s", command, reply_);
            std::snprintf(command, sizeof command, "testmode %d;block A", kvdev::kServiceModeOff);
            send(command, false, 0.5);
            log(kLogDiag, "%s", command);
        } else {
            log(kLogDiag, "Serial number %d not valid, no reset performed with update.", serialNumber());
        }
    }
    log(kLogDiag, "Update succeeded.");
    log(kLogEvent, "Update succeeded.");
    return 0;
}

int updateCyclerFirmware(CCycler* cycler, const char* folder) {
    // A null cycler gives -1 without touching the folder.
    return cycler ? cycler->updateFirmware(folder) : -1;
}
