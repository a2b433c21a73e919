// An analysis set of a run: a named subset of the plate's wells together
// with everything computed for it. It holds a copy of the run's plate cut
// down to the set's wells and dyes, a Quantitation per plate-read step
// ("Q%d"), a MeltingCurve per melting-curve step ("MC%d") and the set's
// AnalysisPrefs ("a"), and saves their settings in one "WellSet_SerID"
// stream.
#pragma once

#include "core/PlateSet.h"
#include "core/WellSet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AnalysisBase;
class AnalysisPrefs;
class CRun;
class CzvkFile;
class MeltingCurve;
class OptionMap;
class Quantitation;

class AnalSet {
public:
    static constexpr const char* kIdentifier = "AnalSet_SerID";
    static constexpr const char* kStreamId = "WellSet_SerID";
    static constexpr uint32_t kStreamVersion = 2;
    static constexpr const char* kProcessingOptionsId = "ProcessingOptions_SerID";
    static constexpr uint32_t kProcessingOptionsVersion = 2;
    static constexpr const char* kQuantPrefsId = "QuantPrefs_SerID";
    static constexpr uint32_t kQuantPrefsVersion = 4;
    static constexpr const char* kMCPRefsId = "MCPRefs_SerID";
    static constexpr uint32_t kMCPRefsVersion = 2;
    // The most analyses of one kind a settings stream may carry.
    static constexpr uint32_t kMaxStreamAnalyses = 500;

    AnalSet();
    ~AnalSet();
    AnalSet(const AnalSet&) = delete;
    AnalSet& operator=(const AnalSet&) = delete;

    void setName(const std::string& name) { name_ = name; }
    std::string getName() const { return name_; }
    CRun* getRun() const { return run_; }
    PlateSet& getPlateSet() { return plate_; }
    const PlateSet& getPlateSet() const { return plate_; }
    const WellSet& getSelection() const { return selection_; }

    // Stores the run and builds the plate from the run's plate.
    void attach(CRun* run);
    // The set's plate from the run's plate: the wells outside the set's
    // selection emptied, unused dyes removed, well sets cut down to the
    // selection, no analysis sets.
    void buildPlate(const PlateSet& runPlate);
    // Every analysis for the run's protocol (the map must be empty).
    void buildAnalyses();
    // Rebuilds the plate and lets every analysis follow it.
    void refresh();
    // Runs every quantitation and melting curve (all dyes).
    void analyzeAll();

    static std::string quantKey(int32_t step);
    static std::string meltKey(int32_t step);
    static std::string groupsKey(int32_t step = 0);
    AnalysisBase* getAnalysis(const std::string& key) const;
    Quantitation* getQuantitation(int32_t step) const;
    MeltingCurve* getMeltingCurve(int32_t step) const;
    AnalysisPrefs* getAnalysisPrefs() const;
    // A new analysis of type 1, 2 or 3 under an unused key; null otherwise.
    AnalysisBase* createAnalysis(const std::string& key, int32_t type);
    void removeAnalysis(const std::string& key);
    std::vector<std::string> getAnalysisKeys() const;
    // Empties the name, the analyses, the selection (0 x 0) and the plate.
    void clear();

    // One option text per protocol step (empty for steps without options);
    // total grows by length + 1 per non-empty text. False when a plate-read
    // or melting-curve step lacks its analysis.
    bool collectOptionTexts(std::vector<std::string>& texts, size_t& total) const;

    // The analysis-set stream, appended to out. False (out unchanged) when a
    // nested writer fails.
    bool write(std::vector<uint8_t>& out) const;
    // Replaces the set's name, analyses and settings from one stream. True
    // means failure. consumed is the stream's total length word. A stream
    // too short for a field of the set or of its processing options raises
    // the stream failure (int 1).
    bool read(const uint8_t* bytes, size_t length, size_t& consumed);

    bool writeProcessingOptions(std::vector<uint8_t>& out) const;
    // False for a version above 2; raises the stream failure for a stream
    // too short.
    bool readProcessingOptions(const uint8_t* bytes, size_t length, size_t& consumed, std::vector<OptionMap>& maps);
    bool writeQuantPrefs(std::vector<uint8_t>& out) const;
    bool readQuantPrefs(const uint8_t* bytes, size_t length, size_t& consumed, const std::vector<OptionMap>& maps);
    bool writeMCPRefs(std::vector<uint8_t>& out) const;
    bool readMCPRefs(const uint8_t* bytes, size_t length, size_t& consumed, const std::vector<OptionMap>& maps);
    bool writeGroups(std::vector<uint8_t>& out) const;
    bool readGroups(const uint8_t* bytes, size_t length, size_t& consumed);

    // Options of data files from before the settings streams: 0, or 1 when
    // a failure was raised. The analyses are run in every case.
    int32_t loadLegacyOptions(CzvkFile& file);
    // 0 applied; the code of the legacy entry that was missing or short; 1
    // on any other failure.
    int32_t readLegacyQuantOptions(CzvkFile& file, const OptionMap* map);
    int32_t readLegacyMeltOptions(CzvkFile& file, const OptionMap* map);

private:
    // Protocol indexes of the steps of a type (none without a run).
    std::vector<int> stepsOfType(int32_t type) const;
    // Position of a step's option map among the plate-read and
    // melting-curve steps of the protocol; -1 for other steps.
    int32_t optionMapPosition(int32_t step) const;
    // The analyses of one type, in key order.
    std::vector<AnalysisBase*> analysesOfType(int32_t type) const;

    CRun* run_ = nullptr;
    bool analysisDeferred_ = false;  // set while read() applies settings
    std::string name_;
    std::map<std::string, std::unique_ptr<AnalysisBase>> analyses_;
    WellSet selection_;
    PlateSet plate_;
};
