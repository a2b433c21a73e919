// The four-channel USB scan detector: 96 wells (rows A to H, 12 columns) in
// four colour channels, with an exchangeable optical head (the photonics
// shuttle) that the detector reports as new or missing through its error
// codes. Registered as "Vireo4". It keeps its dye calibrations as records of
// its DYE_CALIBRATION table; the driver turns them into calibration
// documents and back.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "DAQDevices/instrument/qpx/ScanDetector.h"
#include "core/DyeCalibration.h"

class Vireo4 : public ScanDetector {
public:
    // One dye calibration record: valid flag, year, month, day, hour,
    // minute, four channel values (counts), on flag, temperature x 100,
    // mantissa, exponent, and the name (dye blank-padded to eight
    // characters, plate, terminating zero) in words 14 to 18.
    using Record = std::array<int32_t, scanproc::kDyeWords>;
    static constexpr int kRecords = scanproc::kDyeRecords;

    Vireo4();
    ~Vireo4() override;

    bool supportsFiles() override { return true; }
    int getFileHashes(OptionMap& hashes) override;
    int putFileHashes(OptionMap& hashes) override;
    int putFile(const char* localPath, const char* name, std::string& digest) override;
    int getFile(const char* name) override;

    std::string typeName() override { return "Vireo4"; }
    int channelCount() override { return 4; }
    int wellCount() override { return 96; }
    bool servicePrep() override;
    bool serviceRequest() override;
    void get(OptionMap& values) override;
    void put(OptionMap& values) override;
    void query(OptionMap& values) override;

    int checkErrors(std::vector<uint32_t>& codes) override;
    void reportErrors(const std::vector<uint32_t>& codes, const char* context) override;

    // The record text of the "dyecal%04d" keys:
    //   "%c;%d;...;%d;" ('A' valid, 'a' not; words 1 to 13), then for a valid
    //   record its name as dye, '_', plate, each without trailing blanks.
    static std::string recordText(const Record& record);
    // The text back into a record; anything but a valid text with all 14
    // fields gives an all-zero record.
    static Record parseRecord(const std::string& text);
    // The record's name, "dye_plate".
    static std::string recordName(const Record& record);
    static void setRecordName(Record& record, const std::string& dye, const std::string& plate);
    // The calibration document of a name ("dye_plate") from the valid
    // records of that name.
    static DyeCalibration buildCalibration(const std::string& name, const std::vector<Record>& records);

    const std::string& servicePosition() const { return servicePosition_; }
    bool newShuttle() const { return newShuttle_; }
    const std::vector<Record>& pending() const { return pending_; }
    const OptionMap& calibrationMap() const { return calMap_; }
    // Merges the pending records into the calibration map (pending first,
    // the detector's other records, end markers where records were).
    void mergePending();

    static Instrument* create();
    static void restartCsvFiles();

protected:
    void readOpenOptions(OptionMap& options) override;
    bool openAnyway() override { return newShuttle_; }
    bool& firstRunTrace() override;

private:
    std::vector<Record> mapRecords() const;
    bool writeTable(const std::vector<Record>& table);

    std::string servicePosition_ = "d07";
    bool newShuttle_ = false;
    std::vector<Record> pending_;
    OptionMap calMap_;
    // The detector's records as the last DYE_CALIBRATION query gave them:
    // the base of every table written back.
    std::vector<Record> detectorTable_;
};
