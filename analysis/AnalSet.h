// An analysis set of a run: a named subset of the plate's wells together
// with what is computed for it. This form carries the set's name and its
// stored settings stream ("WellSet_SerID"), so a data file opened and saved
// again keeps its analysis settings unchanged; the analyses themselves
// (quantitation, melting curves, preferences) attach here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CRun;

class AnalSet {
public:
    static constexpr char kStreamId[] = "WellSet_SerID";
    static constexpr uint32_t kStreamVersion = 2;

    AnalSet() = default;
    AnalSet(const AnalSet&) = delete;
    AnalSet& operator=(const AnalSet&) = delete;
    virtual ~AnalSet() = default;

    void setName(const std::string& name) { name_ = name; }
    std::string getName() const { return name_; }
    CRun* getRun() const { return run_; }
    void attach(CRun* run) { run_ = run; }

    // Creates the set's analyses from the run's protocol and plate.
    void buildAnalyses() {}
    // Follows the run's plate after it changed.
    void refresh() {}
    // Runs every analysis of the set.
    void analyzeAll() {}
    // Empties the name and the stored settings.
    void clear();

    // Appends the set's "WellSet_SerID" stream.
    void write(std::vector<uint8_t>& out) const;
    // Reads one stream from the bytes (at most length): true means failure.
    // consumed is the stream's total length word. The plate gains an
    // analysis set of the stream's name (with the stream's wells) when it
    // has none.
    bool read(const uint8_t* bytes, size_t length, size_t& consumed);

private:
    CRun* run_ = nullptr;
    std::string name_;
    std::vector<uint8_t> stream_;  // as read; empty for a set made here
};
