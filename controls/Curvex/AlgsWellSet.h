// A keyed set of wells of one curve kind, with its standard line. The well
// count and the read count are fixed when the set is made.
#pragma once

#include "controls/Curvex/AlgsWell.h"
#include "controls/Curvex/LineSegment.h"

#include <cstdint>
#include <string>
#include <vector>

namespace curvex {

class AlgsWellSet {
public:
    AlgsWellSet(std::string key_, std::size_t numWells, std::size_t numReads, int32_t curveKind);
    // Copies key, wells, line, smoothWidth and corrCoef; the copy has no
    // handles of its own yet.
    AlgsWellSet(const AlgsWellSet& other);
    AlgsWellSet& operator=(const AlgsWellSet& other);
    // Revokes the handles given for its wells.
    virtual ~AlgsWellSet();

    int32_t numWells() const { return int32_t(wells.size()); }
    bool validWell(int32_t w) const { return w >= 0 && std::size_t(w) < wells.size(); }
    // The well; an index outside the set fails with the invalid-argument error.
    AlgsWell& well(int32_t w);

    // The well's handle (kind kAlgsWellHandle), the same number on every
    // call while the set lives; fails for a bad index.
    uint32_t wellHandle(int32_t w);

    // ---- computations over every well
    void calculateCt(float t);
    float thresholdViaSN(float sigma, int32_t from, int32_t to) const;
    float thresholdViaDD();
    void calculateCvsQLine();
    void calculateQuantities();
    void applySmooth();
    void storeUnsmoothed();
    void applyTrimming();
    void prepareMeltDerivatives();
    void findPeaks();

    // ---- fields, in their order
    std::string key;
    std::vector<AlgsWell> wells;
    LineSegment line;
    float smoothWidth = 4.0f;
    float corrCoef = 0.0f;

private:
    void revokeHandles();
    std::vector<uint32_t> handles_;  // per well, 0 until asked for
};

}  // namespace curvex
