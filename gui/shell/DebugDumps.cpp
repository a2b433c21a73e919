// The DEBUG menu's exports: the "ext:" entries of a data file, the
// calibration dump of a dye file and the two CSV dumps of the loaded run.
#include "core/CPR.h"
#include "core/CzvkFile.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/shell/DebugMenu.h"
#include "gui/shell/SlotTable.h"
#include "gui/shell/Views.h"
#include "gui/shell/WorkFolders.h"
#include "platform/AtomicSave.h"
#include "ui/Seams.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Only whether stat succeeds matters; the file's details are ignored.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string dataFolder() { return appPaths().appFolder + "/data/"; }

// Either separator counts. For example, "C:\cal\fam.dye" gives "fam.dye", and a path without a
// separator is returned whole.
std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name for a file of the data folder: not empty, not "." or "..", no
// separator.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

// Writes every non-empty entry whose key starts with "ext:" into the data folder, under the rest
// of the key, and shows a message for each success or failure. It returns the number of files
// written, which is 0 when the file can't be opened.
int exportExtSections(const std::string& dataFile) {
    CzvkFile container;
    if (!container.open(dataFile.c_str(), 33)) {
        MessageBoxf("Couldn't open \"%s\".", dataFile.c_str());
        return 0;
    }
    int written = 0;
    for (int32_t i = 0; i < container.entryCount(); ++i) {
        DaziEntry entry;
        if (!container.entryAt(i, entry)) continue;
        const std::string name = entry.key();
        if (entry.size < 1 || name.size() < 4 || name.compare(0, 4, "ext:") != 0) continue;
        // Sizes come from the file: an entry beyond its end is not read.
        if (entry.offset >= 0 && int64_t(entry.offset) + entry.size > container.fileLength()) continue;
        // With a negative offset, the size is also bounded, here by the entry's nameFieldLength.
        if (entry.offset < 0 && entry.size > entry.nameFieldLength) continue;
        std::string bytes(static_cast<size_t>(entry.size), '\0');
        if (!container.readEntry(name.c_str(), bytes.data(), entry.size)) continue;
        const std::string rest = name.substr(4);
        const std::string path = dataFolder() + rest;
        // The name is checked before anything is saved, so a key such as "ext:../x" or a bare
        // "ext:" is reported as failed and nothing is written.
        if (plainName(rest) && kvplat::saveFile(path, bytes)) {
            MessageBoxf("Wrote %s", path.c_str());
            ++written;
        } else {
            MessageBoxf("Failed to export %s.", path.c_str());
        }
    }
    container.close();
    return written;
}

// Writes one CSV line per PMT for each entry whose key ends in ":PR". Each line holds the label,
// the temperature, the PMT number and 96 well values. The header names the wells A01 through H12.
bool dumpCalibrationFile(const std::string& dyeFile) {
    if (!exists(dyeFile)) {
        MessageBoxf("Couldn't find that calibration file for some reason.");
        return false;
    }
    CzvkFile container;
    if (!container.open(dyeFile.c_str(), 33)) {
        MessageBoxf("Couldn't open \"%s\".", dyeFile.c_str());
        return false;
    }
    const std::string csv = dataFolder() + lastComponent(dyeFile) + ".csv";
    std::string text = "\"PR label\",\"Temp.\",\"PMT\"";
    char cell[64];
    for (char row = 'A'; row <= 'H'; ++row)
        for (int column = 1; column <= 12; ++column) {
            std::snprintf(cell, sizeof cell, ",\"%c%02d\"", row, column);
            text += cell;
        }
    text += "\r\n";
    for (int32_t i = 0; i < container.entryCount(); ++i) {
        DaziEntry entry;
        if (!container.entryAt(i, entry)) continue;
        const std::string name = entry.key();
        std::vector<char> label(name.size() + 1, '\0');
        int temperature = 0;
        char kind = 0;
        // Room for the widest size: "%" + 20 digits + "[^:]:%d:P%c" + NUL.
        char format[40];
        // The width equals the key's length, so the label buffer of length + 1 always has room.
        // For "FAM:60:PR", whose length is 9, the format is "%9[^:]:%d:P%c", which yields FAM, 60
        // and 'R'.
        std::snprintf(format, sizeof format, "%%%zu[^:]:%%d:P%%c", name.size());
        if (std::sscanf(name.c_str(), format, label.data(), &temperature, &kind) != 3 || kind != 'R') continue;
        LumMonConfig::CPR read;
        std::string line;
        // Two PMTs of 96 wells are dumped; a smaller read is no calibration read.
        if (read.readData(container, name.c_str()) == 0 && read.colours() >= 2 && read.wells() >= 96) {
            for (int pmt = 1; pmt <= 2; ++pmt) {
                std::snprintf(cell, sizeof cell, ",%d,%d", temperature, pmt);
                line = std::string(label.data()) + cell;
                for (int well = 0; well < 96; ++well) {
                    std::snprintf(cell, sizeof cell, ",%.4lf", static_cast<double>(read.value(pmt - 1, well)));
                    line += cell;
                }
                text += line + "\r\n";
            }
        } else {
            // A failed read leaves one line with both PMTs named in a quoted "1,2" cell, instead
            // of two lines of values.
            std::snprintf(cell, sizeof cell, ",%d,\"1,2\",\"FAILED TO LOAD\"", temperature);
            text += std::string(label.data()) + cell + "\r\n";
        }
    }
    // The success message appears only when the save works, and the result is returned either way
    // after the container is closed.
    const bool saved = kvplat::saveFile(csv, text);
    if (saved) MessageBoxf("Wrote %s", csv.c_str());
    container.close();
    return saved;
}
