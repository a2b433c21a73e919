// The graph control's two marker pictures, 22 x 15 pixels: 0 an eye, 1 a pair
// of glasses (picture markers of AddBitmap).
#include "controls/Curvex/PlotPoint.h"

namespace curvex {

namespace {
// clang-format off
const char* const kEye[] = {
    "22 15 4 1",
    "w c #FFFFFF",
    "k c #000000",
    "b c #2060C0",
    "c c #C0E0FF",
    "wwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwkkkkkkwwwwwwww",
    "wwwwwwkkkwwwwkkkwwwwww",
    "wwwwkkwwwbbbbwwwkkwwww",
    "wwwkkwwwbbbbbbwwwkkwww",
    "wwkwwwwwbbkkbbwwwwwkww",
    "wkwwwwwbbkkkkbbwwwwwkw",
    "wwkwwwwwbbkkbbwwwwwkww",
    "wwwkkwwwbbbbbbwwwkkwww",
    "wwwwkkwwwbbbbwwwkkwwww",
    "wwwwwwkkkwwwwkkkwwwwww",
    "wwwwwwwwkkkkkkwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwww",
};
// Listed second, so it becomes picture index 1 of markerPictures.
const char* const kGlasses[] = {
    "22 15 4 1",
    "w c #FFFFFF",
    "k c #000000",
    "b c #2060C0",
    "c c #C0E0FF",
    "wwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwww",
    "kkkwkkkkwwwwwwkkkkwkkk",
    "wkwkkcckkwwwwkkcckkwkw",
    "wwkkcccckkkkkkcccckkww",
    "wwkcccccckwwkcccccckww",
    "wkkcccccckkkkcccccckkw",
    "wwkcccccckwwkcccccckww",
    "wwkkcccckkwwkkcccckkww",
    "wwwkkcckkwwwwkkcckkwww",
    "wwwwkkkkwwwwwwkkkkwwww",
    "wwwwwwwwwwwwwwwwwwwwww",
    "wwwwwwwwwwwwwwwwwwwwww",
};
// clang-format on
}  // namespace

// Each call builds two new QImages from the XPM arrays, in the fixed order eye then glasses.
std::array<QImage, 2> markerPictures() { return {QImage(kEye), QImage(kGlasses)}; }

}  // namespace curvex
