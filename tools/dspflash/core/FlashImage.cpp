/*
 * Parses the ASCII-Hex image twice through the same line reader. ScanFlashImage checks the whole
 * file, counts data tokens and collects the section address texts. FlashImageReader later streams
 * one section's bytes in blocks. Both split lines into blank-separated tokens and take each
 * token's leading hex digits as one byte. The reader keeps its FILE open between calls so each
 * next section continues from the current position. Bytes of a line that overflow a block are kept
 * in carry_ for the next call.
 */
#include "tools/dspflash/core/FlashImage.h"

#include "platform/AtomicSave.h"
#include "tools/dspflash/core/CoreUi.h"

#include <cstring>

namespace dspflash {

namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
// readLine stops after this many characters, so a longer line comes back in pieces and its rest is
// read as the next line.
constexpr std::size_t kMaxLine = 254;

const char kCannotOpen[] = "Unable to open flash image file";
const char kMissingStx[] = "File Error: Missing STX";
const char kBadFormat[] = "File Error: Unrecognized byte format";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Tokens of a data line, split at blanks and line feeds.
std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\n')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\n') ++i;
        // Runs of separators give no empty tokens, so a line holding only blanks and a line feed
        // gives an empty list.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The byte of a token: the low 8 bits of its leading hexadecimal digits.
// False when it starts with no hexadecimal digit.
bool tokenByte(const std::string& token, std::uint8_t& value) {
    unsigned v = 0;
    std::size_t n = 0;
    for (char c : token) {
        int d = hexDigit(c);
        if (d < 0) break;
        // The mask keeps the last two digits read: "1A3" gives 0xA3, and "7Fzz" gives 0x7F because
        // parsing stops at the first non-hex character.
        v = ((v << 4) | static_cast<unsigned>(d)) & 0xFFu;
        ++n;
    }
    value = static_cast<std::uint8_t>(v);
    // Tokens from tokens() are never empty, so the first character alone decides failure.
    return n > 0;
}

}  // namespace

namespace image_detail {

bool readLine(std::FILE* f, std::string& line) {
    line.clear();
    while (line.size() < kMaxLine) {
        int c = std::fgetc(f);
        if (c == EOF) break;
        // CR LF becomes one LF. A lone CR is kept, and the character peeked after it is pushed
        // back.
        if (c == '\r') {
            int next = std::fgetc(f);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, f);
            }
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // False only when nothing was read, so a last line without LF is still returned.
    return !line.empty();
}

std::string sectionAddress(const std::string& line) {
    // For "$A1000,\n" this takes the text from index 2 and drops the last two characters, giving
    // "1000"; a line of four characters or fewer gives empty text.
    if (line.size() <= 4) return std::string();
    return line.substr(2, line.size() - 4);
}

}  // namespace image_detail

std::uint32_t blockCountFor(std::uint32_t n) {
    if (n == 0) return 0;
    // For n = 112: 112/56+1 = 3 with no remainder, so 3. For n = 100: 1+1 = 2, plus 3, so 5.
    std::uint32_t blocks = n / 56 + 1;
    if (n % 56 != 0) blocks += 3;
    return blocks;
}

int ScanFlashImage(const std::string& fileName, ImageSummary& summary, CoreUi& ui, std::string* message) {
    auto box = [&](const char* text) {
        if (message) *message = text;
        ui.messageBox("Error", text);
    };
    // The counts are zeroed before the open, so a failed open or a missing STX leaves them at
    // zero; the list and sizes are reset only once STX is seen.
    summary.blockCount = 0;
    summary.sectionCount = 0;
    long long size = 0;
    std::FILE* f = kvplat::openRegularFile(fileName, &size);
    if (!f) {
        box(kCannotOpen);
        return ImageCannotOpen;
    }
    std::string line;
    // readLine returns false on an empty file, which short-circuits before line[0] is read.
    if (!image_detail::readLine(f, line) || line[0] != kStx) {
        std::fclose(f);
        box(kMissingStx);
        return ImageMissingStx;
    }
    summary.sectionList.clear();
    summary.fileSize = static_cast<std::uint32_t>(size);
    summary.dataByteCount = 0;
    // The ETX line is skipped without ending the scan, so lines after it are still checked and
    // counted.
    while (image_detail::readLine(f, line)) {
        if (line[0] == '$') {
            summary.sectionList.push_back(image_detail::sectionAddress(line));
            ++summary.sectionCount;
        } else if (line[0] != kEtx) {
            std::vector<std::string> toks = tokens(line);
            // An empty token list, such as a blank line, is a format error.
            bool bad = toks.empty();
            // A further STX line is counted but never delivered, so only
            // the lines the reader hands out must hold hexadecimal tokens.
            if (!bad && line[0] != kStx) {
                std::uint8_t b = 0;
                for (const std::string& t : toks) {
                    if (!tokenByte(t, b)) {
                        bad = true;
                        break;
                    }
                }
            }
            if (bad) {
                box(kBadFormat);
                std::fclose(f);
                return ImageBadToken;
            }
            summary.dataByteCount += static_cast<std::uint32_t>(toks.size());
        }
        // pump runs once per line so the window keeps answering while a large image is scanned.
        ui.pump();
    }
    // The block count stays 0 for an image without data bytes.
    if (summary.dataByteCount != 0) summary.blockCount = blockCountFor(summary.dataByteCount);
    std::fclose(f);
    return ImageOk;
}

// Unknown codes, ImageOk included, give the generic text.
std::string FlashImageErrorText(int code, std::size_t size) {
    const char* text = "Unrecognized error";
    switch (code) {
    case ImageCannotOpen: text = "Error parsing file"; break;
    case ImageMissingStx: text = "STX not found"; break;
    case ImageSectionNotFound: text = "Section not found"; break;
    case ImageBadToken: text = "Unrecognized token"; break;
    default: break;
    }
    std::string s(text);
    if (s.size() > size) s.resize(size);
    return s;
}

FlashImageReader::~FlashImageReader() { close(); }

void FlashImageReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// Unlike close, this also zeroes the carried bytes, so no leftover from an earlier run reaches the
// first block.
void FlashImageReader::reset() {
    close();
    carryPending_ = false;
    carryCount_ = 0;
    std::memset(carry_, 0, sizeof carry_);
}

int FlashImageReader::read(const std::string& fileName, const std::string& section,
                           std::uint32_t& count, std::uint32_t maximum, std::uint8_t* buffer,
                           bool& sectionEnd, CoreUi& ui) {
    count = 0;
    sectionEnd = false;
    std::string line;
    // Only a call without an open file seeks the section; while the file stays open, the fileName
    // and section arguments are not looked at.
    if (!file_) {
        file_ = kvplat::openRegularFile(fileName);
        if (!file_) {
            ui.messageBox("Error", kCannotOpen);
            return ImageCannotOpen;
        }
        bool found = false;
        while (image_detail::readLine(file_, line)) {
            // The comparison is exact on the address text, so "1000" does not match "01000".
            if (line[0] == '$' && image_detail::sectionAddress(line) == section) {
                found = true;
                break;
            }
        }
        // The file is closed when the section is missing, so the next call reopens the file and
        // searches from the start.
        if (!found) {
            close();
            return ImageSectionNotFound;
        }
    }
    bool carryStarted = false;
    if (carryPending_) {
        // A carried line longer than the block goes out in pieces.
        std::uint32_t take = carryCount_ < maximum ? carryCount_ : maximum;
        std::memcpy(buffer, carry_, take);
        count = take;
        if (take < carryCount_) {
            std::memmove(carry_, carry_ + take, carryCount_ - take);
            carryCount_ -= take;
            carryStarted = true;
        } else {
            carryPending_ = false;
            carryCount_ = 0;
        }
    }
    // Lines are read until one spills past maximum into the carry or the section ends. The '$' or
    // ETX line that ends a section is consumed, so the next call reads the next section's data
    // directly.
    while (!carryStarted && !sectionEnd) {
        if (!image_detail::readLine(file_, line)) {
            // The end of the file ends the section as well.
            sectionEnd = true;
            break;
        }
        if (line[0] == '$' || line[0] == kEtx) {
            sectionEnd = true;
        } else if (line[0] == kStx) {
            // Further STX lines give no data.
            continue;
        } else {
            std::vector<std::string> toks = tokens(line);
            std::vector<std::uint8_t> bytes;
            // The whole line is checked before any of its bytes is stored, so no byte of a bad
            // line reaches buffer or carry.
            bool bad = toks.empty();
            for (const std::string& t : toks) {
                std::uint8_t b = 0;
                if (!tokenByte(t, b)) {
                    bad = true;
                    break;
                }
                bytes.push_back(b);
            }
            if (bad) {
                ui.messageBox("Error", kBadFormat);
                close();
                return ImageBadToken;
            }
            for (std::uint8_t b : bytes) {
                if (!carryStarted && count < maximum) {
                    buffer[count++] = b;
                    continue;
                }
                // The first byte past maximum starts a fresh carry, and the rest of the line
                // follows it.
                if (!carryStarted) {
                    std::memset(carry_, 0, sizeof carry_);
                    carryPending_ = true;
                    carryCount_ = 0;
                    carryStarted = true;
                }
                if (carryCount_ < kCarryCapacity) carry_[carryCount_++] = b;
            }
        }
    }
    // With maximum 56 and lines of 16 bytes, the fourth line puts 8 bytes in the buffer and 8 in
    // the carry, and the next call starts with those 8.
    return ImageOk;
}

}  // namespace dspflash
