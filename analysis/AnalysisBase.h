// The common base of the analyses an analysis set holds (quantitations,
// melting curves and the set's analysis preferences), and the two small
// result records the analyses share.
#pragma once

#include <cstdint>
#include <string>

class AnalysisBase {
public:
    enum Type : int32_t {
        kQuantitation = 1,
        kMeltingCurve = 2,
        kAnalysisPrefs = 3,
    };

    explicit AnalysisBase(int32_t type) : type_(type) {}
    AnalysisBase(const AnalysisBase&) = default;
    AnalysisBase& operator=(const AnalysisBase&) = default;
    virtual ~AnalysisBase() = default;

    // Text forms of the analysis; the analysis sets store the settings
    // through their own streams instead.
    virtual std::string serialize() const = 0;
    virtual int32_t deserialize(const std::string& input, int32_t& result) = 0;

    virtual std::string getName() const { return name_; }
    virtual void setName(const std::string& name) { name_ = name; }
    virtual int32_t getType() const { return type_; }

private:
    std::string name_;
    int32_t type_;
};

// One result of a well or well set: whether it could be computed, and its value.
struct ResultValue {
    bool valid = false;
    double value = 0.0;

    ResultValue() = default;
    ResultValue(bool v, double x) : valid(v), value(x) {}
    bool operator==(const ResultValue&) const = default;
};

// Statistics over the wells of a well set (population standard deviation).
struct SetStats {
    bool valid = false;
    double mean = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    double sd = 0.0;

    bool operator==(const SetStats&) const = default;
};
