// The gain file that LM's instrument-settings import reads: "gain.idx" in
// "<system drive>:\Program Files\Lumetra Monitor", one line with the PMT 1
// reference voltage (three decimals, always with a point, CR LF). Before an
// existing gain.idx is replaced it is copied to "gain.bak".
//
// Only the drive letter is taken from SystemDrive; the folder is mapped by
// the platform's drive mapping, so the file never lands outside the mapped
// drives. Both files are written through the atomic save, so a failed write
// leaves the old gain.idx as it was; every failure is reported in the
// status text instead of "File SAVED: ".
#pragma once

#include <functional>
#include <string>

namespace fieldcheck {

// "C:\Program Files\Lumetra Monitor" with the system drive's letter.
std::string gainFolder();
// The letter of a SystemDrive value "X:" (an optional trailing '\' is
// allowed); anything else gives the platform's system drive.
char gainDriveLetter(const std::string& systemDrive);

struct GainSaveResult {
    bool cancelled = false;  // the folder question was answered with Cancel
    bool saved = false;      // gain.idx now holds the new line
    std::string status;      // the status-line text ("" when cancelled)
};

// Saves `line` (the whole content of gain.idx) as the procedure of the
// diagnostics window does: the question for a missing folder (OK creates
// it, one level), the notice for an existing gain.idx and its copy to
// gain.bak, then gain.idx. Questions go through the message-box seam.
GainSaveResult saveGainFile(const std::string& line, void* owner = nullptr);

}  // namespace fieldcheck
