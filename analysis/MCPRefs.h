// Processing options of one melting curve (one melting-curve step). A plain
// record, copied by value; setters store values unchecked.
#pragma once

#include <cstdint>

class OptionMap;

class MCPRefs {
public:
    bool getSubtractBlanks() const { return subtractBlanks_; }
    void setSubtractBlanks(bool v) { subtractBlanks_ = v; }
    bool getSubtractBaseline() const { return subtractBaseline_; }
    void setSubtractBaseline(bool v) { subtractBaseline_ = v; }
    // Codes as for the quantitation: 0 global minimum, 1 minimum over the
    // range, 2 average over the range, 3 trend.
    int32_t getBaselineMethod() const { return baselineMethod_; }
    void setBaselineMethod(int32_t v) { baselineMethod_ = v; }
    // Baseline range, temperature points counted from 0.
    int32_t getAvgTempFirst() const { return avgTempFirst_; }
    void setAvgTempFirst(int32_t v) { avgTempFirst_ = v; }
    int32_t getAvgTempLast() const { return avgTempLast_; }
    void setAvgTempLast(int32_t v) { avgTempLast_ = v; }
    float getSmoothing() const { return smoothing_; }
    void setSmoothing(float v) { smoothing_ = v; }

    // The option keys of a melting-curve step (range 1-based, the method as
    // four flags, all false without subtraction).
    void writeOptions(OptionMap& map) const;
    // Sets blank subtraction, the range, the subtraction flag and the method
    // from map; smoothing is not in the map and stays.
    void applyOptions(const OptionMap& map);

    bool operator==(const MCPRefs&) const = default;

private:
    bool subtractBlanks_ = false;
    bool subtractBaseline_ = true;
    int32_t baselineMethod_ = 0;
    int32_t avgTempFirst_ = 0;
    int32_t avgTempLast_ = 0;
    float smoothing_ = 0.0f;
};
