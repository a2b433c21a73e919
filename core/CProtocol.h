// A thermal protocol: control mode, heated lid, reaction volume and the
// ordered steps, which it owns. Keeps the steps' indexes and cycler program
// line numbers consistent, reads and writes the protocol text, and checks a
// protocol against an instrument's limits.
#pragma once

#include "core/CStep.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CzvkFile;

// The volume and lid limits of an instrument: the head of ProtocolLimits,
// handed on its own to the lid pane.
struct ProtocolLidLimits {
    uint32_t volumeMin = 0;
    uint32_t volumeMax = 0;
    uint32_t trackingLidSupported = 0;
    uint32_t trackingLidMin = 0;
    uint32_t trackingLidMax = 0;
    uint32_t trackingShutoffMin = 0;
    uint32_t trackingShutoffMax = 0;
    uint32_t constantLidSupported = 0;
    uint32_t constantLidMin = 0;
    uint32_t constantLidMax = 0;
    uint32_t constantShutoffMin = 0;
    uint32_t constantShutoffMax = 0;
};
static_assert(sizeof(ProtocolLidLimits) == 12 * 4);

// An instrument's protocol limits, 37 words.
struct ProtocolLimits : ProtocolLidLimits {
    float temperatureMin = 0.0f;
    float temperatureMax = 0.0f;
    int32_t timeMin = 0;
    int32_t timeMax = 0;
    float rateMin = 0.0f;
    float rateMax = 0.0f;
    int32_t extendMin = 0;
    int32_t extendMax = 0;
    float incrementMin = 0.0f;
    float incrementMax = 0.0f;
    float gradientMin = 0.0f;
    float gradientMax = 0.0f;
    float gradientMaxSpread = 0.0f;
    int32_t gradientTimeMin = 0;
    int32_t gradientTimeMax = 0;
    int32_t gradientExtendMin = 0;
    int32_t gradientExtendMax = 0;
    float meltMin = 0.0f;
    float meltMax = 0.0f;
    int32_t meltHoldMin = 0;
    int32_t meltHoldMax = 0;
    float meltIncrementMin = 0.0f;
    float meltIncrementMax = 0.0f;
    int32_t loopCountMin = 0;
    int32_t loopCountMax = 0;
};
static_assert(sizeof(ProtocolLimits) == 37 * 4);

class CProtocol {
public:
    // Result codes of the readers.
    static constexpr int kReadOk = 0;
    static constexpr int kNoMagic = 1;
    static constexpr int kEntryUnreadable = 2;
    static constexpr int kVolumeInVersion2 = 90;
    static constexpr int kVolumeWithoutNumber = 91;
    static constexpr int kBadSettingLine = 100;
    static constexpr int kNoOptionCount = 150;
    static constexpr int kBadStep = 200;

    CProtocol();
    CProtocol(const CProtocol& other);
    CProtocol& operator=(const CProtocol& other);
    ~CProtocol();

    // Every default again (modified true, volumeRead false), no steps.
    void reset();
    // Deletes all steps.
    void clearSteps();

    void setVolume(int32_t volume);
    int32_t getVolume() const { return volume_; }
    void setLidMode(int32_t mode);
    int32_t getLidMode() const { return lidMode_; }
    void setControlMode(int32_t mode);
    int32_t getControlMode() const { return controlMode_; }
    // which 0: lid temperature, 1: lid shut-off. Any other selector is a
    // programming error: it is logged and the call changes nothing.
    void setLidVal(int which, float value);
    float getLidTemperature() const { return lidTemperature_; }
    float getLidShutoff() const { return lidShutoff_; }
    bool isModified() const { return modified_; }
    void setModified(bool modified) { modified_ = modified; }
    // True when protocol text carrying a volume line was read.
    bool volumeWasRead() const { return volumeRead_; }

    int getStepCount() const { return static_cast<int>(steps_.size()); }
    bool getStep(int i, LumMonConfig::CStep*& step) const;
    LumMonConfig::CStep* stepAt(int i) const;
    std::vector<int> findStepsOfType(int32_t type) const;
    bool hasMeltCurve() const { return !findStepsOfType(LumMonConfig::CStep::kMeltCurve).empty(); }
    bool hasPlateRead() const { return !findStepsOfType(LumMonConfig::CStep::kPlateRead).empty(); }

    // A new step of type code 1 to 6 (null for other codes), placed before
    // the step at position when that is a valid position (no other index or
    // goto target is adjusted), else appended.
    LumMonConfig::CStep* addStep(int32_t type, int position);
    // Takes ownership and places the step at its own index, moving later
    // steps and goto targets behind it. 0, or -1 when memory runs out.
    int insertStep(LumMonConfig::CStep* step);
    // Takes ownership and appends the step, keeping its index. 0 or -1.
    int appendStep(LumMonConfig::CStep* step);
    // Removes step i (not the end step); a goto whose loop body vanishes
    // with it is removed too. 0, or -1 when memory runs out.
    int removeStep(int i);
    // Whether the 1-based cycler program step n reads the plate.
    bool isPlateReadAt(int n) const;
    // Number of cycler program steps of the whole protocol (the end step
    // counted as one).
    int programStepCount() const;

    // The version-3 protocol text.
    std::string toText() const;
    // toText as a new NUL-ended array owned by the caller; 0.
    int toBuffer(char*& out) const;
    int saveFile(const char* path) const;
    int writeToContainer(CzvkFile& container, const char* name) const;
    int fromText(const char* text);
    int loadFile(const char* path);
    int loadFromContainer(CzvkFile& container);

    // Messages for every limit the protocol breaks; empty when it fits.
    std::vector<std::string> validate(const ProtocolLimits& limits) const;

private:
    int unserialize_v1(const char* text);
    int unserialize_v2_v3(const char* text);
    void renumber();
    int removeStepAt(int i);

    bool modified_ = true;
    int32_t controlMode_ = 0;
    int32_t lidMode_ = 1;
    float lidTemperature_ = 100.0f;
    float lidShutoff_ = 30.0f;
    int32_t volume_ = 50;
    std::vector<std::unique_ptr<LumMonConfig::CStep>> steps_;
    bool volumeRead_ = false;
};
