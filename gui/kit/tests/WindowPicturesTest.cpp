#include "gui/kit/WindowPictures.h"

#include "gui/kit/Wellmap.h"
#include "gui/kit/tests/support/RegisterControls.h"
#include "ui/testing/Offscreen.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QWidget>

#include <sys/stat.h>

namespace {

uint32_t u32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(BitmapFileTest, PackedBitmapOfATwoByTwoPicture) {
    // Top row red, green; bottom row blue, white. Rows of 2 x 3 bytes are
    // padded to 8 and written from the bottom up, blue-green-red.
    QImage p(2, 2, QImage::Format_RGB32);
    p.setPixel(0, 0, qRgb(255, 0, 0));
    p.setPixel(1, 0, qRgb(0, 255, 0));
    p.setPixel(0, 1, qRgb(0, 0, 255));
    p.setPixel(1, 1, qRgb(255, 255, 255));
    const std::string expected = std::string(
        "\x28\0\0\0"   // header size 40
        "\x02\0\0\0"   // width 2
        "\x02\0\0\0"   // height 2 (bottom-up)
        "\x01\0"       // planes
        "\x18\0"       // 24 bits
        "\0\0\0\0"     // uncompressed
        "\x10\0\0\0"   // image size: 8 bytes a row x 2
        "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
        "\xff\0\0" "\xff\xff\xff" "\0\0"    // bottom row: blue, white, padding
        "\0\0\xff" "\0\xff\0" "\0\0",       // top row: red, green, padding
        40 + 16);
    EXPECT_EQ(BitmapToDIB(p), expected);
    const std::string file = bitmapFile(expected);
    ASSERT_EQ(file.size(), 14u + 56u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(u32(file, 2), 70u);     // file size
    EXPECT_EQ(u32(file, 6), 0u);      // reserved
    EXPECT_EQ(u32(file, 10), 54u);    // pixels after 14 + 40 bytes
    EXPECT_EQ(file.substr(14), expected);
}

TEST(BitmapFileTest, PaletteBitmapOffsetCountsItsColourTable) {
    // An 8-bit block: 256 table entries, pixels at 14 + 40 + 1024.
    std::string dib(40 + 1024 + 4, '\0');
    dib[0] = 40;
    dib[14] = 8;
    EXPECT_EQ(dibColourEntries(dib), 256);
    EXPECT_EQ(u32(bitmapFile(dib), 10), 1078u);
    EXPECT_EQ(dibColourEntries(std::string(10, '\0')), -1);
}

class WindowPicturesTest : public kvui::testing::OffscreenTest {
protected:
    void SetUp() override {
        OffscreenTest::SetUp();
        std::string why;
        ASSERT_TRUE(kvguitest::registerControls(&why)) << why;
        host = std::make_unique<QWidget>();
        ASSERT_TRUE(plate.Create(host.get(), QRect(0, 0, 160, 120)));
        plate.Setrows(2);
        plate.Setcolumns(3);
        for (int w = 0; w < 6; ++w) plate.SetWellColor(w, 0x000000FF);  // red (0x00BBGGRR)
        plate.TriggerPaint();
    }
    void TearDown() override {
        plate.Destroy();
        host.reset();
        OffscreenTest::TearDown();
    }
    std::unique_ptr<QWidget> host;
    CWellmap plate;
};

TEST_F(WindowPicturesTest, SaveBitmapWritesABitmapFileOfThePlate) {
    const std::string path = file("plate.bmp");
    ASSERT_TRUE(SaveBitmap(path, plate.control(), kCapturePlate, 0, 0));
    const std::string bytes = kvtest::readFile(path);
    // 160 x 120 at 24 bits: rows of 480 bytes, no padding.
    ASSERT_EQ(bytes.size(), 54u + 480u * 120u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(u32(bytes, 2), uint32_t(bytes.size()));
    EXPECT_EQ(u32(bytes, 10), 54u);
    EXPECT_EQ(u32(bytes, 14), 40u);
    EXPECT_EQ(u32(bytes, 18), 160u);
    EXPECT_EQ(u32(bytes, 22), 120u);
    EXPECT_EQ(uint8_t(bytes[28]), 24);
    EXPECT_EQ(u32(bytes, 34), 480u * 120u);
    QImage read;
    ASSERT_TRUE(read.load(QString::fromStdString(path), "BMP"));
    EXPECT_EQ(read.size(), QSize(160, 120));
    kvui::testing::savePng(read);
    // The wells are red in the file as on the screen.
    EXPECT_GT(kvui::testing::countColour(read, QColor(255, 0, 0), 8), 500);
    // An explicit size replaces the window's.
    ASSERT_TRUE(SaveBitmap(path, plate.control(), kCapturePlate, 50, 70));
    ASSERT_TRUE(read.load(QString::fromStdString(path), "BMP"));
    EXPECT_EQ(read.size(), QSize(70, 50));
}

TEST_F(WindowPicturesTest, MissingFolderGivesFalseAndNoFile) {
    const std::string path = file("no/such/folder/plate.bmp");
    EXPECT_FALSE(SaveBitmap(path, plate.control(), kCapturePlate, 0, 0));
    struct stat st;
    EXPECT_NE(::stat(file("no").c_str(), &st), 0);
}

TEST_F(WindowPicturesTest, OtherModesDrawNothing) {
    const QImage picture = CaptureControlBitmap(plate.control(), 2, QRect(0, 0, 40, 30), 0, "");
    ASSERT_EQ(picture.size(), QSize(40, 30));
    EXPECT_EQ(kvui::testing::countColour(picture, QColor(255, 255, 255)), 40 * 30);
}

TEST_F(WindowPicturesTest, CaptionMakesTheClipboardPictureTallerWithAWhiteBand) {
    ASSERT_TRUE(CopyWindowBitmap(plate.control(), kCapturePlate, 0, 0, "Plate A"));
    const kvui::ClipboardImage clip = fake.ui->image();
    EXPECT_EQ(clip.width, 160);
    EXPECT_EQ(clip.height, 140);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(clip.png.data()), int(clip.png.size()), "PNG"));
    // The fake clipboard kept it in the test output.
    const std::vector<kvui::Question> asked = fake.ui->questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "image 160x140");
    EXPECT_EQ(kvtest::readFile(asked[0].details), clip.png);
    ASSERT_EQ(picture.size(), QSize(160, 140));
    // The band: framed in black, white inside, the caption's dark text from (1, 1).
    EXPECT_TRUE(kvui::testing::colourMatches(picture.pixel(0, 0), Qt::black));
    EXPECT_TRUE(kvui::testing::colourMatches(picture.pixel(159, 10), Qt::black));
    const QRect band(1, 1, 158, 18);
    EXPECT_EQ(kvui::testing::countColour(picture, QColor(255, 0, 0), 8, band), 0);
    EXPECT_GT(kvui::testing::countColour(picture, Qt::white, 0, QRect(80, 1, 78, 18)), 78 * 18 - 10);
    const QRect text = kvui::testing::findColour(picture, Qt::black, 100, band);
    ASSERT_FALSE(text.isNull());
    EXPECT_LE(text.left(), 4);
    EXPECT_LE(text.top(), 6);
    // Without a caption the picture is the control's size.
    ASSERT_TRUE(CopyWindowBitmap(plate.control(), kCapturePlate, 0, 0, nullptr));
    EXPECT_EQ(fake.ui->image().height, 120);
}

}  // namespace
