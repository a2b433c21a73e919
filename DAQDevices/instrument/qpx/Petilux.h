// The small USB scan detector: 48 wells (rows A to H, 6 columns) read in two
// colour channels through its controller board. Registered as "Petilux".
// Its dye calibration files live whole in a block store in the detector's
// page memory, reached through the board's page commands.
#pragma once

#include <memory>

#include "DAQDevices/instrument/qpx/NvBlockStore.h"
#include "DAQDevices/instrument/qpx/ScanDetector.h"

// The detector memory on the controller board link:
//   "pl0N"/"pl8N"  select bank N (0 to 15) / 16 + N
//   "pc.."         commit the bank
//   "paAAAA:<64 hex digits>."  write a page; "paAAAA?" read it
// Each board command waits up to 10 s for its reply.
class PetiluxPages : public NvPageDevice {
public:
    explicit PetiluxPages(ScanCommandProcessor& processor) : proc_(processor) {}

    int pageSize() override { return 32; }
    int selectBank(int bank) override;
    int commitBank() override;
    int writePage(uint32_t address, const uint8_t* data) override;
    // 1 the reply does not repeat "pa" and the address, 2 no ':', 3 or 4 a
    // bad first or second digit of a pair, 5 no closing '.'.
    int readPage(uint32_t address, uint8_t* buffer) override;

    // The bank code of the page commands ("0F", "80" ...); empty beyond 31.
    static std::string bankCode(int bank);
    // The page read reply parsed into 32 bytes (the codes of readPage).
    static int parsePage(const std::string& reply, uint32_t address, uint8_t* buffer);
    int currentBank() const { return bank_; }

private:
    ScanCommandProcessor& proc_;
    int bank_ = -1;
};

class Petilux : public ScanDetector {
public:
    Petilux();
    ~Petilux() override;

    bool supportsFiles() override { return true; }
    int getFileHashes(OptionMap& hashes) override;
    int putFileHashes(OptionMap& hashes) override;
    int putFile(const char* localPath, const char* name, std::string& digest) override;
    int getFile(const char* name) override;

    std::string typeName() override { return "Petilux"; }
    int channelCount() override { return 2; }
    int wellCount() override { return 48; }
    void setLogCallback(LogCallback callback) override;
    void get(OptionMap& values) override;
    void put(OptionMap& values) override;
    void query(OptionMap& values) override;
    // The detector's own further operation: answers 0.
    virtual int reserved();

    NvBlockStore& store() { return *store_; }
    static Instrument* create();
    // For tests: the CSV files start again, as in a new process.
    static void restartCsvFiles();

protected:
    bool writesRunData() const override { return true; }
    bool& firstRunData() override;
    bool& firstRunTrace() override;

private:
    std::unique_ptr<PetiluxPages> pages_;
    std::unique_ptr<NvBlockStore> store_;
};
