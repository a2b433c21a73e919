/*
 * Tests that run configurations, and the plates and protocols inside them, are written to and read
 * back from containers and older file formats. The RunConfigFile fixture gives each test a
 * temporary directory and three container helpers: one lists entry names, one reads an entry's
 * bytes, one writes a container holding chosen entries. sampleConfig builds the reference plate
 * and protocol that most tests save and compare against. Failures are checked through return
 * codes, except for broken old plate entries, which are checked by catching a thrown int.
 */
#include "core/CRunConfig.h"
#include "core/CStepTemp.h"
#include "core/CzvkFile.h"
#include "core/tests/ContainerEntries.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

class RunConfigFile : public kvtest::TempDirTest {
protected:
    // Entry names of a container in directory order.
    std::vector<std::string> entryNames(const std::string& path)
    {
        return coretest::containerEntryNames(path);
    }

    // Returns marker strings instead of failing, so a comparison in EXPECT_EQ shows whether the
    // container or the entry was missing. A negative entrySize means the entry is absent.
    std::string entryBytes(const std::string& path, const char* name)
    {
        CzvkFile c;
        std::string out;
        if (!c.open(path.c_str(), DaziFile::kReadOnly))
            return "<no container>";
        const int32_t size = c.entrySize(name);
        if (size < 0)
            return "<absent>";
        // The buffer is sized to the entry first. A zero-length entry skips readEntry and comes
        // back as an empty string.
        out.assign(static_cast<size_t>(size), '\0');
        if (size > 0)
            c.readEntry(name, out.data(), size);
        c.close();
        return out;
    }

    // Writes a container holding the given entries.
    void writeContainer(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // kNew is passed with kReadWrite, so each call starts a fresh container holding only the
        // listed entries, in the listed order.
        CzvkFile c;
        ASSERT_TRUE(c.open(path.c_str(), DaziFile::kReadWrite | DaziFile::kNew));
        for (const auto& e : entries)
            ASSERT_TRUE(c.writeEntry(e.first.c_str(), e.second.data(), static_cast<int32_t>(e.second.size()), false));
        ASSERT_TRUE(c.close());
    }
};

// An 8 x 12 plate with one FAM dye: a standard of 100 copies in well 0 whose label holds a comma,
// and a sample in well 1. The protocol has volume 25 and three steps: 95 degrees for 15, a plate
// read, and an end step.
CRunConfig sampleConfig()
{
    CRunConfig rc;
    PlateSet& p = rc.plate();
    p.setSize(8, 12);
    p.setPlateName("Run plate");
    p.setStandardUnits("copies");
    DyeWellTable* fam = p.addDye("FAM");
    fam->at(0).contents = DyeWell::Standard;
    fam->at(0).quantity = 100.0f;
    fam->at(0).label = "std, 1";
    fam->at(1).contents = DyeWell::Sample;
    p.getWellSet("samples", 0)->setMask(2, 0);
    p.getAnalysisSet("All");

    CProtocol& pr = rc.protocol();
    pr.setVolume(25);
    // The cast relies on addStep creating a CStepTemp for a kTemperature step.
    auto* t = static_cast<LumMonConfig::CStepTemp*>(pr.addStep(LumMonConfig::CStep::kTemperature, -1));
    t->temperature = 95.0f;
    t->time.set(15);
    pr.addStep(LumMonConfig::CStep::kPlateRead, -1);
    pr.addStep(LumMonConfig::CStep::kEnd, -1);
    return rc;
}

}  // namespace

// The entries must come in this order: protocol source, protocol filename, plate source, plate
// filename. Both filename entries hold the text "NULL".
TEST_F(RunConfigFile, MasterFileHoldsExactlyItsFourEntries)
{
    const CRunConfig rc = sampleConfig();
    const std::string path = file("run.mast");
    ASSERT_EQ(rc.saveFile(path.c_str()), 0);
    EXPECT_EQ(entryNames(path),
              (std::vector<std::string>{"prot0:source", "prot0:filename", "plate0:source", "plate0:filename"}));
    EXPECT_EQ(entryBytes(path, "prot0:source"), rc.protocol().toText());
    EXPECT_EQ(entryBytes(path, "prot0:filename"), "NULL");
    EXPECT_EQ(entryBytes(path, "plate0:source"), rc.plate().toText());
    EXPECT_EQ(entryBytes(path, "plate0:filename"), "NULL");

    CRunConfig back;
    ASSERT_EQ(back.loadPath(path.c_str()), 0);
    EXPECT_TRUE(back.plate() == rc.plate());
    EXPECT_EQ(back.plate().getPlateName(), "Run plate");
    EXPECT_EQ(back.protocol().toText(), rc.protocol().toText());
    EXPECT_TRUE(back.protocol().volumeWasRead());

    // Saving again over the file (or over any other file) leaves a master
    // file of exactly the four entries.
    writeContainer(path, {{"foreign", "x"}, {"plate0:source", "old"}});
    ASSERT_EQ(rc.saveFile(path.c_str()), 0);
    EXPECT_EQ(entryNames(path).size(), 4u);
    // Bytes that are not a container at all are overwritten as well.
    kvtest::writeFile(path, "not a container at all");
    ASSERT_EQ(rc.saveFile(path.c_str()), 0);
    EXPECT_EQ(entryNames(path).size(), 4u);
    // A folder that does not exist makes the save return 1.
    EXPECT_EQ(rc.saveFile(file("no/folder/x.mast").c_str()), 1);
}

// A plate that was never given a size would make a master file that no
// reader takes ("Rows" 0 is refused): the save is refused instead, and a
// master file already there stays as it was. A plate file likewise.
TEST_F(RunConfigFile, APlateWithoutASizeIsNotSaved)
{
    const std::string path = file("run.mast");
    ASSERT_EQ(sampleConfig().saveFile(path.c_str()), 0);
    const std::string before = kvtest::readFile(path);
    // Each case has zero rows, zero columns, or both.
    const struct {
        int32_t rows, columns;
    } sizes[] = {{0, 0}, {0, 12}, {8, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.columns));
        CRunConfig rc = sampleConfig();
        rc.plate().setSize(size.rows, size.columns);
        EXPECT_NE(rc.saveFile(path.c_str()), 0);
        // The refused save must leave the earlier master file byte for byte as it was.
        EXPECT_EQ(kvtest::readFile(path), before);
        const std::string plateFile = file("unsized.plate");
        EXPECT_NE(rc.plate().saveFile(plateFile.c_str()), 0);
        // The refused plate save must not create the file at all.
        EXPECT_NE(::access(plateFile.c_str(), F_OK), 0);
    }
    // The same plate once sized saves and reopens.
    CRunConfig rc = sampleConfig();
    rc.plate().setSize(2, 3);
    ASSERT_EQ(rc.saveFile(path.c_str()), 0);
    CRunConfig back;
    ASSERT_EQ(back.loadPath(path.c_str()), 0);
    EXPECT_EQ(back.plate().getRows(), 2);
    EXPECT_EQ(back.plate().getColumns(), 3);
}

TEST_F(RunConfigFile, LoadingFailures)
{
    const CRunConfig rc = sampleConfig();
    const std::string plateText = rc.plate().toText();
    const std::string protText = rc.protocol().toText();

    // No protocol entry: 1, the plate untouched.
    writeContainer(file("noprot.mast"), {{"plate0:source", plateText}});
    // The plate is renamed so the test can see whether a failed load touched it. The same object
    // is reused by every load below.
    CRunConfig c = sampleConfig();
    c.plate().setPlateName("kept");
    // With no protocol entry the load returns 1, and the plate keeps its name, so the failure
    // comes before the plate is replaced.
    EXPECT_EQ(c.loadPath(file("noprot.mast").c_str()), 1);
    EXPECT_EQ(c.plate().getPlateName(), "kept");

    writeContainer(file("noplate.mast"), {{"prot0:source", protText}});
    EXPECT_EQ(c.loadPath(file("noplate.mast").c_str()), 1);
    writeContainer(file("badprot.mast"), {{"prot0:source", "zvk Protocol File v3\r\nC X\r\n"}});
    // A protocol text with a bad "C" line gives 100, a separate code from a missing entry.
    EXPECT_EQ(c.loadPath(file("badprot.mast").c_str()), 100);

    EXPECT_EQ(c.loadPath(file("missing.mast").c_str()), 1);
    // The header has a trailing space before the newline, so it is not taken as a run file and the
    // load returns 1.
    kvtest::writeFile(file("space.mast"), "zvk Run File v0.1a \nx\nPlate: a\nProtocol: b\n");
    EXPECT_EQ(c.loadPath(file("space.mast").c_str()), 1);

    // The old data file's plate raises error 1, returned as the result.
    writeContainer(file("olddata.tad"), {{"prot0:source", protText}, {"Plate.WellContents.1", "abc"}});
    EXPECT_EQ(c.loadPath(file("olddata.tad").c_str()), 1);
}

TEST_F(RunConfigFile, VolumeFromAnOlderPlate)
{
    // A version-2 protocol (no volume line) and a version 2b plate with 25.7.
    std::string plate = kvtest::readFile(std::string(KV_SOURCE_DIR) + "/core/tests/fixtures/plate_v2b.txt");
    // Six characters are replaced, the length of "R 20.5", so the rest of the fixture text keeps
    // its layout.
    plate.replace(plate.find("R 20.5"), 6, "R 25.7");
    writeContainer(file("v2.mast"), {{"prot0:source", "zvk Protocol File v2\r\nC C\r\nP0\r\n"},
                                     {"prot0:filename", "NULL"},
                                     {"plate0:source", plate},
                                     {"plate0:filename", "NULL"}});
    CRunConfig c;
    ASSERT_EQ(c.loadPath(file("v2.mast").c_str()), 0);
    // The version-2 protocol has no volume line, so it takes the plate's 25.7. That gives 25, not
    // 26: the value is truncated. The protocol is then marked modified.
    EXPECT_EQ(c.protocol().getVolume(), 25);
    EXPECT_TRUE(c.protocol().isModified());
    EXPECT_EQ(c.plate().getDyeCount(), 3);

    // A version-3 protocol keeps its own volume.
    writeContainer(file("v3.mast"), {{"prot0:source", "zvk Protocol File v3\r\nP0\r\nV 40\r\n"},
                                     {"plate0:source", plate}});
    ASSERT_EQ(c.loadPath(file("v3.mast").c_str()), 0);
    EXPECT_EQ(c.protocol().getVolume(), 40);
}

TEST_F(RunConfigFile, OlderTextMasterFiles)
{
    const CRunConfig rc = sampleConfig();
    ASSERT_EQ(rc.protocol().saveFile(file("p.prot").c_str()), 0);
    CRunConfig plateOnly = rc;
    ASSERT_EQ(plateOnly.plate().saveFile(file("p.plate").c_str()), 0);

    // Written on the instruments' systems: CR LF line ends.
    kvtest::writeFile(file("old.mast"), "zvk Run File v0.1a\r\nuser: x\r\nPlate: " + file("p.plate") +
                                            "\r\nProtocol: " + file("p.prot") + "\r\n");
    CRunConfig c;
    ASSERT_EQ(c.loadPath(file("old.mast").c_str()), 0);
    EXPECT_TRUE(c.plate() == rc.plate());
    EXPECT_EQ(c.protocol().toText(), rc.protocol().toText());

    kvtest::writeFile(file("noprot.mast"), "zvk Run File v0.1a\nuser: x\nPlate: " + file("p.plate") + "\nProtocol: \n");
    CRunConfig d;
    d.plate().setPlateName("untouched");
    // An empty Protocol path gives 1. The plate keeps its name and the protocol stays without
    // steps.
    EXPECT_EQ(d.loadPath(file("noprot.mast").c_str()), 1);
    EXPECT_EQ(d.plate().getPlateName(), "untouched");
    EXPECT_EQ(d.protocol().getStepCount(), 0);

    kvtest::writeFile(file("badpath.mast"),
                      "zvk Run File v0.1a\nuser: x\nPlate: " + file("p.plate") + "\nProtocol: " + file("none") + "\n");
    // A protocol path that names no file gives -1 rather than 1.
    EXPECT_EQ(d.loadPath(file("badpath.mast").c_str()), -1);
}

TEST_F(RunConfigFile, ProtocolEntriesOfOldestDataFiles)
{
    // The oldest data files keep settings and steps as plain text entries. "Block Calculation Off"
    // must give control mode 1 and lid mode 0, and the two listed lines must give a step count of
    // 3.
    writeContainer(file("oldest.tad"), {{"ProtocolSettings", "Block Calculation\nOff"},
                                        {"ProtocolContents", "1. Incubate at 95.0 C for 0:0:30\n2. Plate Read"}});
    CzvkFile c;
    ASSERT_TRUE(c.open(file("oldest.tad").c_str(), DaziFile::kReadOnly));
    CProtocol p;
    ASSERT_EQ(p.loadFromContainer(c), 0);
    EXPECT_EQ(p.getControlMode(), 1);
    EXPECT_EQ(p.getLidMode(), 0);
    EXPECT_EQ(p.getStepCount(), 3);
    c.close();

    writeContainer(file("empty.tad"), {{"other", "x"}});
    ASSERT_TRUE(c.open(file("empty.tad").c_str(), DaziFile::kReadOnly));
    // A container with neither kind of entry makes both loaders return 1.
    EXPECT_EQ(p.loadFromContainer(c), 1);
    PlateSet plate;
    EXPECT_EQ(plate.loadFromContainer(c), 1);
    Savable::ByteBuffer buffer;
    // On a missing entry, readEntry returns 1 and leaves the buffer empty with a null data
    // pointer. A present entry returns 0 and its bytes.
    EXPECT_EQ(Savable::readEntry(c, "missing", buffer), 1);
    EXPECT_EQ(buffer.size, 0);
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(Savable::readEntry(c, "other", buffer), 0);
    EXPECT_EQ(buffer.size, 1);
    EXPECT_EQ(buffer.data[0], 'x');
    c.close();
}

TEST_F(RunConfigFile, PlatesOfOldDataFiles)
{
    // Well codes are stored as 32-bit big-endian integers. For example, 2 becomes the bytes 00 00
    // 00 02.
    auto be = [](std::initializer_list<uint32_t> v) {
        std::string out;
        for (uint32_t x : v) {
            out += static_cast<char>(x >> 24);
            out += static_cast<char>(x >> 16);
            out += static_cast<char>(x >> 8);
            out += static_cast<char>(x);
        }
        return out;
    };
    // Quantities are floats written as the little-endian bytes of their bit pattern.
    auto le = [](std::initializer_list<float> v) {
        std::string out;
        for (float f : v) {
            uint32_t x;
            std::memcpy(&x, &f, 4);
            for (int i = 0; i < 4; ++i)
                out += static_cast<char>(x >> (8 * i));
        }
        return out;
    };
    // 48 wells (8 x 6); codes of the first four wells, the rest empty.
    std::string codes = be({2, 3, 4, 5});
    // Each label ends with CR LF, giving 48 labels. The "tail" added after the last one is
    // accepted, as the good case shows.
    std::string labels = "blank\r\nstd a\r\nstd b\r\nsample\r\n";
    std::string quants = le({0.0f, 10.0f, 20.0f, 0.5f});
    for (int w = 4; w < 48; ++w) {
        codes += be({w == 4 ? 6u : 1u});
        labels += "\r\n";
        quants += le({0.0f});
    }
    // 48 wells are taken as 8 rows of 6 columns. "25:copies" gives the volume and the standard
    // units. The table is named LUMETRA.
    const std::vector<std::pair<std::string, std::string>> good = {{"Plate.WellCount.1", "48"},
                                                                    {"Plate.WellContents.1", codes},
                                                                    {"Plate.WellLabels.1", labels + "tail"},
                                                                    {"Plate.QuantVal.1", quants},
                                                                    {"Plate.Misc.1", "25:copies"}};
    writeContainer(file("old.tad"), good);
    CzvkFile c;
    ASSERT_TRUE(c.open(file("old.tad").c_str(), DaziFile::kReadOnly));
    PlateSet p;
    ASSERT_EQ(p.loadFromContainer(c), 0);
    c.close();
    EXPECT_EQ(p.getRows(), 8);
    EXPECT_EQ(p.getColumns(), 6);
    EXPECT_EQ(p.getPlateName(), "LUMETRA");
    EXPECT_EQ(p.getStandardUnits(), "copies");
    EXPECT_FLOAT_EQ(p.getVolume(), 25.0f);
    EXPECT_TRUE(p.hasVolume());
    const DyeWellTable* t = p.findTable("LUMETRA");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->at(0).contents, DyeWell::Blank);
    EXPECT_EQ(t->at(1).contents, DyeWell::Standard);
    EXPECT_FLOAT_EQ(t->at(1).quantity, 10.0f);
    EXPECT_EQ(t->at(2).contents, DyeWell::Standard);
    EXPECT_EQ(t->at(2).label, "std b");
    EXPECT_EQ(t->at(3).contents, DyeWell::Sample);
    EXPECT_FLOAT_EQ(t->at(3).quantity, 0.5f);
    EXPECT_EQ(t->at(4).contents, DyeWell::Empty);  // code 6 is no kind here
    EXPECT_EQ(t->findWellsNot(DyeWell::Empty).size(), 4u);

    // Failures raise error 1.
    auto variant = [&](const std::string& name, const std::string& bytes, bool drop) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& e : good) {
            if (e.first != name)
                entries.push_back(e);
            else if (!drop)
                entries.push_back({name, bytes});
        }
        return entries;
    };
    // Cases in order: Misc with no colon, two colons, or missing; the first well code cut off,
    // leaving 47; the first label "blank\r\n" (7 bytes) cut off; labels missing; one stray
    // quantity byte; 97 wells; a negative count.
    const std::vector<std::vector<std::pair<std::string, std::string>>> bad = {
        variant("Plate.Misc.1", "25", false),
        variant("Plate.Misc.1", "25:a:b", false),
        variant("Plate.Misc.1", "", true),
        variant("Plate.WellContents.1", codes.substr(4), false),
        variant("Plate.WellLabels.1", labels.substr(7), false),  // 47 labels
        variant("Plate.WellLabels.1", "", true),
        variant("Plate.QuantVal.1", quants + "x", false),
        variant("Plate.WellCount.1", "97", false),   // more wells than 8 x 12
        variant("Plate.WellCount.1", "-1", false),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        writeContainer(file("bad.tad"), bad[i]);
        ASSERT_TRUE(c.open(file("bad.tad").c_str(), DaziFile::kReadOnly));
        PlateSet q;
        // These failures are thrown as an int rather than returned. Reaching ADD_FAILURE means the
        // load did not throw.
        try {
            q.loadFromContainer(c);
            ADD_FAILURE() << "no error for variant " << i;
        } catch (int code) {
            EXPECT_EQ(code, 1) << i;
        }
        c.close();
    }

    // Without a well count: 96 wells of 12 columns.
    std::string codes96;
    std::string labels96;
    std::string quants96;
    for (int w = 0; w < 96; ++w) {
        codes96 += be({w == 95 ? 5u : 0u});
        labels96 += "\r\n";
        quants96 += le({0.0f});
    }
    writeContainer(file("old96.tad"), {{"Plate.WellContents.1", codes96},
                                       {"Plate.WellLabels.1", labels96},
                                       {"Plate.QuantVal.1", quants96},
                                       {"Plate.Misc.1", "50:"}});
    ASSERT_TRUE(c.open(file("old96.tad").c_str(), DaziFile::kReadOnly));
    ASSERT_EQ(p.loadFromContainer(c), 0);
    c.close();
    EXPECT_EQ(p.getColumns(), 12);
    EXPECT_EQ(p.findTable("LUMETRA")->at(95).contents, DyeWell::Sample);
    EXPECT_EQ(p.getStandardUnits(), "");
}

TEST_F(RunConfigFile, PlateAsAContainerEntry)
{
    const CRunConfig rc = sampleConfig();
    CzvkFile c;
    ASSERT_TRUE(c.open(file("p.tad").c_str(), DaziFile::kReadWrite | DaziFile::kNew));
    ASSERT_EQ(rc.plate().writeToContainer(c, "plate0:source"), 0);
    // The entry's size equals the plate's text length, so the entry holds exactly toText's bytes.
    EXPECT_EQ(c.entrySize("plate0:source"), static_cast<int32_t>(rc.plate().toText().size()));
    PlateSet back;
    // loadFromContainer finds the plate under "plate0:source", the name just written.
    ASSERT_EQ(back.loadFromContainer(c), 0);
    EXPECT_TRUE(back == rc.plate());
    ASSERT_TRUE(c.close());
    ASSERT_TRUE(c.open(file("p.tad").c_str(), DaziFile::kReadOnly));
    // On a read-only container the plate write returns 1, while the protocol write returns -1.
    EXPECT_EQ(rc.plate().writeToContainer(c, "again"), 1);  // read only
    EXPECT_EQ(rc.protocol().writeToContainer(c, "again"), -1);
    c.close();
}
