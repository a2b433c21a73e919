#pragma once
// The DSP firmware image (".A00"): an ASCII-Hex object file. The first line
// starts with STX; "$A<address>," starts a section; ETX ends the last one;
// every other line holds byte values as hexadecimal tokens between blanks.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dspflash {

class CoreUi;

enum FlashImageResult : int {
    ImageOk = 0,
    ImageCannotOpen = 1,
    ImageMissingStx = 2,
    ImageSectionNotFound = 3,
    ImageBadToken = 4,
};

struct ImageSummary {
    std::uint32_t fileSize = 0;
    std::uint32_t dataByteCount = 0;
    std::uint32_t blockCount = 0;  // the progress total, not the packet count
    std::uint32_t sectionCount = 0;
    std::vector<std::string> sectionList;  // address texts in file order
};

// The progress total for n data bytes: 0, or n / 56 + 1, plus 3 more when n
// is not a multiple of 56.
std::uint32_t blockCountFor(std::uint32_t dataBytes);

// Checks the image and fills the summary. Result 0, 1, 2 or 4; the failures
// show a box ("Error") through ui.
// `message`, when given, receives the box text of a failure.
int ScanFlashImage(const std::string& fileName, ImageSummary& summary, CoreUi& ui,
                   std::string* message = nullptr);

// The short text of a reader result, at most `size` characters.
std::string FlashImageErrorText(int code, std::size_t size = 31);

// Hands out the bytes of one section in blocks. The first call opens the file
// and seeks the section; later calls go on where the previous one stopped, so
// sections are read in file order, each to its end. A block ends at the end of
// a data line; a line that does not fit is carried whole to the next call.
class FlashImageReader {
public:
    FlashImageReader() = default;
    ~FlashImageReader();
    FlashImageReader(const FlashImageReader&) = delete;
    FlashImageReader& operator=(const FlashImageReader&) = delete;

    // Result 0, 1, 3 or 4. `count` bytes (at most `maximum`) go to `buffer`;
    // `sectionEnd` is set at the next section start, the end line or the end
    // of the file.
    int read(const std::string& fileName, const std::string& section, std::uint32_t& count,
             std::uint32_t maximum, std::uint8_t* buffer, bool& sectionEnd, CoreUi& ui);

    bool isOpen() const { return file_ != nullptr; }
    // Closes the image file; the carry stays.
    void close();
    // Closes the file and drops any carried bytes: every run starts here.
    void reset();
    bool carryPending() const { return carryPending_; }

    // A line holds at most 127 tokens, so the carry always holds a whole line.
    static constexpr std::size_t kCarryCapacity = 128;

private:
    std::FILE* file_ = nullptr;
    std::uint8_t carry_[kCarryCapacity] = {};
    std::uint32_t carryCount_ = 0;
    bool carryPending_ = false;
};

namespace image_detail {
// One line as the image is read: at most 254 characters, the line feed kept
// when it fits, CR LF read as LF. False at the end of the file.
bool readLine(std::FILE* f, std::string& line);
// The address text of a section start line: from the third character up to,
// not including, the last two.
std::string sectionAddress(const std::string& line);
}  // namespace image_detail

}  // namespace dspflash
