// What the two USB scan detectors (Petilux, Vireo4) share: the command
// wrapper around their scan-command processor, the error list and report,
// open and close with the board's INIT/PING waits, the lid query, the plate
// read with its retries and its trace file, and the forced DSP error of the
// service tools. Each detector supplies its geometry, its texts and the
// parts of the error handling that differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DAQDevices/instrument/Instrument.h"
#include "DAQDevices/instrument/qpx/ScanCommandProcessor.h"

class ScanDetector : public Instrument {
public:
    ~ScanDetector() override;

    int plateReadTime() override;
    int open(OptionMap& options) override;
    int close() override;
    int PlateRead(CCycler* cycler, LumMonConfig::CPR& read) override;
    int DoorLED(bool on) override;
    int DoorOpen(bool& open) override;
    bool forceDSPError(int code, int stage) override;

    // One scan command with the log rows and the firmware-version capture;
    // the 16-bit result code. An argument text is copied into the result
    // buffer before the command runs.
    uint32_t sendCommand(const char* command, const char* argument = nullptr);
    virtual int checkErrors(std::vector<uint32_t>& codes);
    virtual void reportErrors(const std::vector<uint32_t>& codes, const char* context);
    void checkAndReport(uint32_t code, const char* context);

    // The plate read time for an estimated-scan-time answer: 17000 when the
    // query failed, else seconds x 1000 + 4000, at most 120000.
    static int scanTimeMs(uint32_t code, int32_t seconds);
    // The text of the last answer (the result buffer as text, without the
    // line ends the board put after it).
    std::string answerText() const;
    // The firmware version in a PARAMETERS:VERSION? answer: from the third
    // character after its first ':' or blank ("1.10 : 2.05" gives "2.05").
    static std::string versionFromAnswer(const std::string& answer);

    bool isOpen() const { return open_; }
    int forcedCode() const { return forcedCode_; }
    int forcedStage() const { return forcedStage_; }
    // The last error-report lines (at most 64), newest last.
    const std::vector<std::string>& recentReports() const { return reports_; }
    ScanCommandProcessor& processor() { return proc_; }

protected:
    struct Texts {
        const char* checkErrorsFailed;  // "<type>::open():  checkerrors() failed."
        const char* openResult;         // "<type>::open()==%d"
        const char* scanNotAccepted;    // context texts with step and cycle
        const char* scanFailed;
        const char* wellsFailed;
        const char* referenceFailed;
    };

    ScanDetector(int columns, uint32_t forcedBase, const Texts& texts);

    // Detector-specific parts of open: options read before the link opens,
    // and whether the instrument counts as open whatever the initialisation
    // gave (a new photonics shuttle).
    virtual void readOpenOptions(OptionMap& options);
    virtual bool openAnyway() { return false; }
    // The rows file "rundata.csv" (Petilux only), and the process-wide
    // first-write flags of the detector's files.
    virtual bool writesRunData() const { return false; }
    virtual bool& firstRunData();
    virtual bool& firstRunTrace() = 0;

    // The answer of a get key through one command: the answer text, or "!"
    // when the command failed.
    std::string queryText(const char* command);
    std::string queryInt(const char* command);
    std::string queryErrors();

    int32_t intAt(size_t index) const;
    void setIntAt(size_t index, int32_t value);
    char* buffer() { return result_.data(); }
    void log(const std::string& line);

    ScanCommandProcessor proc_;
    std::vector<char> result_;
    bool open_ = false;
    bool trace_ = true;
    int forcedCode_ = 0;
    int forcedStage_ = 0;
    int columns_;
    uint32_t forcedBase_;
    Texts texts_;
    std::vector<std::string> reports_;

private:
    int scanTries(int step, int cycle, int& tries, bool& completed);
    void writeRunData(int step, int cycle);
    void writeTrace(const LumMonConfig::CPR& read, const HXCStat& status, int tries);
};
