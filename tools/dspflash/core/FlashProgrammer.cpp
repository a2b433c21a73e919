/*
 * Runs one flash. ProgramFlash checks that the image path exists, opens the USB link from the
 * chosen connection string, starts its listener and scans the image into summary_. It then sends
 * ec, iu, one pu per block taken from reader_, and cu, all through the one shared packet_. Each
 * send goes through sendAndWait, and stage_ tells CheckFlashReply which command name to report.
 * Every return from ProgramFlash passes through cleanUp, which stops the listener, closes the link
 * and resets the reader.
 */
#include "tools/dspflash/core/FlashProgrammer.h"

#include "tools/dspflash/core/Connection.h"
#include "tools/dspflash/core/CoreUi.h"
#include "tools/dspflash/core/UsbLink.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace dspflash {

int packetDelayMs(const std::string& text) {
    // Nine digits always fit an int, so atoi cannot overflow; "120" gives 120, while "", "-5" or
    // "1.5" give 50.
    if (text.empty() || text.size() > 9) return 50;
    for (char c : text)
        if (c < '0' || c > '9') return 50;
    return std::atoi(text.c_str());
}

FlashReplyVerdict FlashProgrammer::CheckFlashReply(const std::string& reply, bool verbose) {
    const char* name = "RU";
    // The stage picks the name shown in memo lines; any other stage, such as StageNone, reports
    // "RU".
    if (stage_ == StageInitSent || stage_ == StageInitAccepted) name = "IU";
    else if (stage_ == StageProgram) name = "PU";
    else if (stage_ == StageCopy) name = "CU";
    // These are substring searches in this order, so a reply holding "00" is accepted even when it
    // also holds "EC" or "ER".
    if (reply.find("00") != std::string::npos) {
        if (verbose) ui_.memo("USB:Response [" + reply + "] received");
        return ReplyAccepted;
    }
    if (reply.find("EC") != std::string::npos) {
        ui_.memo(std::string(name) + " command not recognized");
        return ReplyUnrecognized;
    }
    if (reply.find("ER") != std::string::npos) {
        ui_.memo(std::string(name) + " command error");
        return ReplyError;
    }
    ui_.memo("Response [" + reply + "] not recognized");
    return ReplyUnrecognized;
}

void FlashProgrammer::ShowImageStatistics(const std::string& fileName) {
    const std::string rule(101, '-');
    ui_.memo("Programming Statistics for [" + fileName + "]");
    ui_.memo(rule);
    ui_.memo("Filesize:\t\t" + std::to_string(summary_.fileSize) + " bytes (" +
             std::to_string(summary_.fileSize / 1024) + "K)");
    ui_.memo("Data Byte Count:\t" + std::to_string(summary_.dataByteCount) + " bytes (" +
             std::to_string(summary_.dataByteCount / 1024) + "K)");
    ui_.memo("Block Count:\t" + std::to_string(summary_.blockCount));
    ui_.memo("Section Count:\t" + std::to_string(summary_.sectionCount));
    for (const std::string& s : summary_.sectionList) ui_.memo("\tSection Found: 0x" + s);
    ui_.memo(rule);
}

int FlashProgrammer::sendAndWait(std::chrono::milliseconds timeout, std::string& reply) {
    // All 64 bytes are sent each time, including data bytes beyond count left from earlier
    // packets.
    if (!link_.writePacket(packet_.bytes().data(), FlashPacket::kSize)) return 1;
    if (!link_.waitReply(timeout)) return 2;
    reply = link_.takeReply();
    return 0;
}

std::string FlashProgrammer::ProgramFlash(const FlashSettings& st) {
    const long long start = ui_.timeOfDayMs();
    std::string result;
    // Every run starts without an open image or carried bytes.
    reader_.reset();
    auto fail = [&](const std::string& text) {
        ui_.messageBox("Error", text);
        result = text;
    };
    // cleanUp captures result by reference, so the text set by fail or commFailure before it is
    // called is what ProgramFlash returns.
    auto cleanUp = [&]() {
        link_.stopListener();
        link_.close();
        reader_.reset();
        return result;
    };
    struct stat sb {};
    if (st.imageFile.empty()) {
        fail("An image filename to flash is required");
        return cleanUp();
    }
    // stat only shows that the path exists; the scan below opens it as a regular file.
    if (::stat(st.imageFile.c_str(), &sb) != 0) {
        fail("The image filename specified does not exist");
        return cleanUp();
    }
    if (!link_.openFromConnectionString(chooseConnectionString(st.startConnectionString, st.registryKey))) {
        fail("Error opening Corvane USB Driver");
        return cleanUp();
    }
    link_.setTerminator(st.terminator);
    // The listener must run before the first write, because replies reach waitReply only through
    // it.
    if (!link_.startListener()) {
        fail("Unable to start USB listen thread");
        return cleanUp();
    }

    // Without clearOutput the memo keeps its lines and no statistics are shown; the scan still
    // resets the section list once it gets past STX.
    if (st.clearOutput) {
        ui_.clearMemo();
        summary_.sectionList.clear();
    }
    std::string scanText;
    int scan = ScanFlashImage(st.imageFile, summary_, ui_, &scanText);
    if (st.clearOutput) ShowImageStatistics(st.dialogFileName);
    // A failed or empty scan ends the run before any packet: "iu" and "cu"
    // would otherwise commit an erased flash.
    if (scan != ImageOk) {
        // The scan has already shown its box, so only its text is taken here instead of calling
        // fail.
        result = scanText;
        return cleanUp();
    }
    if (summary_.sectionCount == 0 || summary_.dataByteCount == 0) {
        fail("The flash image holds no section or no data byte");
        return cleanUp();
    }

    const int delay = packetDelayMs(st.packetDelay);
    const std::string delayText = "Packet Delay set to " + std::to_string(delay) + " milliseconds";
    ui_.memo(delayText);
    ui_.log("Message", delayText);

    // rc 1 means the write failed and 2 means no reply came within replyTimeout, the codes of
    // sendAndWait.
    auto commFailure = [&](int rc, const std::string& command) {
        result = rc == 1 ? "Usb write failed while sending " + command
                         : "No reply from the device to " + command;
        ui_.log("Error", result);
        return cleanUp();
    };

    std::string reply;
    ui_.memo("--> (ec) Clearing previous errors");
    ui_.log("Message", "Clearing previous errors");
    ui_.status("Clearing previous errors");
    packet_.fill("ec", 0, 0);
    // The reply to "ec" is not checked; only a failed write or a timeout stops the run here.
    if (int rc = sendAndWait(st.replyTimeout, reply)) return commFailure(rc, "ec");
    ui_.progress(0);
    ui_.status("");

    stage_ = StageInitSent;
    packet_.fill("iu", 0, 0);
    FlashReplyVerdict verdict = ReplyError;
    int iuSent = 0;
    // "iu" is sent again only after an accepted first reply, so an accepted start sends it exactly
    // twice and a rejected first reply stops after one.
    do {
        ui_.sleepMs(delay);
        ui_.status("Initiating (USB) program flash");
        ui_.memo("--> (iu) Initiating (USB) program flash");
        ui_.log("Message", "Initiating USB program flash");
        if (int rc = sendAndWait(st.replyTimeout, reply)) return commFailure(rc, "iu");
        ++iuSent;
        verdict = CheckFlashReply(reply, st.verbose);
        if (verdict == ReplyAccepted) stage_ = StageInitAccepted;
    } while (iuSent < 2 && verdict == ReplyAccepted);

    std::uint32_t total = 0;
    if (verdict != ReplyAccepted) {
        result = "The device rejected the iu command";
    } else {
        packet_.fill("pu", 0, 0);
        stage_ = StageProgram;
        std::uint32_t block = 0;
        bool rejected = false;
        for (std::size_t s = 0; s < summary_.sectionList.size() && !rejected; ++s) {
            const std::string& section = summary_.sectionList[s];
            // The section text is read as hexadecimal, so "1000" starts at 0x1000; text that
            // strtoul cannot parse gives 0.
            std::uint32_t address = static_cast<std::uint32_t>(std::strtoul(section.c_str(), nullptr, 16));
            bool end = false;
            while (!end && !rejected) {
                ui_.sleepMs(delay);
                std::uint32_t got = 0;
                // Each read fills packet_.data with up to 56 bytes; a read that only meets the
                // section end gives 0 and still sends a pu with count 0.
                int code = reader_.read(st.imageFile, section, got, FlashPacket::kDataSize, packet_.data, end, ui_);
                if (code != ImageOk) {
                    ui_.messageBox("Error", FlashImageErrorText(code));
                    result = "Update canceled due to comm error";
                    rejected = true;
                    break;
                }
                ++block;
                const std::string where = "Section: " + section + ": Block: " + std::to_string(block) + " of " +
                                          std::to_string(summary_.blockCount) + " (" + std::to_string(got);
                ui_.status(where + ")");
                ui_.log("Message", where + " bytes)");
                packet_.address = address;
                packet_.count = static_cast<std::uint16_t>(got);
                total += got;
                if (int rc = sendAndWait(st.replyTimeout, reply)) return commFailure(rc, "pu");
                if (CheckFlashReply(reply, st.verbose) == ReplyAccepted) {
                    // Block 3 of a blockCount of 5 shows 3 / 5 * 100 = 60 percent.
                    ui_.progress(static_cast<int>(static_cast<double>(block) / summary_.blockCount * 100.0));
                } else {
                    rejected = true;
                    ui_.messageBox("Error", "An error occurred while programming the flash");
                    ui_.log("Error", "An error occurred while programming the DSP firmware. Program Canceled.");
                    result = "The device rejected the pu command";
                }
                // The address moves on by the bytes just sent, so the next block of the section
                // follows directly.
                address += got;
                ui_.pump();
                ui_.sleepMs(1);
            }
            ui_.sleepMs(1);
        }
        if (!rejected) {
            ui_.memo("--> (cu) Sending final copy command");
            ui_.log("Message", "(cu) Sending final copy command");
            stage_ = StageCopy;
            packet_.fill("cu", 0, 0);
            if (int rc = sendAndWait(st.replyTimeout, reply)) return commFailure(rc, "cu");
            // A rejected cu still reports the flash time; only the log line and the result differ.
            const bool copied = CheckFlashReply(reply, st.verbose) == ReplyAccepted;
            char secs[32];
            // The elapsed time comes from time-of-day milliseconds; 12340 ms prints "12.34".
            std::snprintf(secs, sizeof secs, "%.2f", (ui_.timeOfDayMs() - start) * 0.001);
            ui_.memo(std::string("Flash time: ") + secs + " secs");
            if (copied) {
                ui_.log("Message", "Firmware programmed successfully");
            } else {
                result = "The device rejected the cu command";
                ui_.log("Message", "Firmware not programmed due to " + result);
            }
        }
    }
    // total counts every byte sent in pu packets, including those of a block the device rejected.
    ui_.memo("Total Bytes Programmed: " + std::to_string(total));
    return cleanUp();
}

}  // namespace dspflash
