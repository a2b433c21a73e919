/*
 * Parses the cycler connection specifier from the options into a kind and a number. One matcher
 * recognises both the "usb" and "com" letter patterns, and the exact text "pt" selects
 * pass-through.
 */
#include "DAQDevices/instrument/CyclerConnection.h"

#include <cctype>

namespace {

// The cast to unsigned char keeps tolower defined for negative char values.
int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// letters: the lead letter (besides blank and tab), then the two letters that
// follow in runs.
bool matchWord(const std::string& spec, const char* letters, int& number) {
    size_t i = 0;
    const size_t n = spec.size();
    size_t lead = 0;
    // The lead run may consist of blanks alone, so "  sb1" matches as USB board 1.
    while (i < n && (spec[i] == ' ' || spec[i] == '\t' || lower(spec[i]) == letters[0])) {
        ++i;
        ++lead;
    }
    if (lead == 0) return false;
    for (int k = 1; k <= 2; ++k) {
        size_t run = 0;
        while (i < n && lower(spec[i]) == letters[k]) {
            ++i;
            ++run;
        }
        if (run == 0) return false;
    }
    while (i < n && (spec[i] == ' ' || spec[i] == '\t')) ++i;
    // A number must follow; any text after its digits is ignored, so "com3x" gives port 3.
    if (i >= n || !std::isdigit(static_cast<unsigned char>(spec[i]))) return false;
    long value = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(spec[i]))) {
        // Digits stop adding once the value reaches 1000000, so a very long number stays within
        // int range.
        if (value < 1000000) value = value * 10 + (spec[i] - '0');
        ++i;
    }
    number = static_cast<int>(value);
    return true;
}

}  // namespace

bool parseCyclerConnection(const std::string& spec, CyclerConnection& out) {
    // The reset means that a false return leaves the defaults, serial port 2.
    out = CyclerConnection();
    int number = 0;
    if (matchWord(spec, "usb", number)) {
        out.kind = CyclerConnection::kUsb;
        out.number = number;
        return true;
    }
    if (matchWord(spec, "com", number)) {
        out.kind = CyclerConnection::kSerial;
        out.number = number;
        return true;
    }
    if (spec == "pt") {
        out.kind = CyclerConnection::kPassThrough;
        out.number = 0;
        return true;
    }
    return false;
}
