// Sigmoid fit of one amplification series: a log-linear baseline plus an
// amplification curve whose per-cycle efficiency falls off along an
// asymmetric logistic, found by a refined grid search.
//
// One engine holds one series at a time and shares nothing with other
// engines, so series may be fitted in parallel with one engine per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CurveFit {
public:
    // A result that has not been computed holds exactly this value.
    static constexpr double kUnset = 1.7e308;

    // The table's columns, one curve each.
    enum Curve : uint32_t {
        SOURCE_DATA_Y = 0,
        BASELINE_TREND_LOG = 1,
        MODEL_DATA = 2,
        MODEL_DATA_WITHOUT_SLOPE = 3,
        RATE = 4,
        PREDICTED = 5,
        WITH_BASELINE = 6,
        EFFICIENCY = 7,
        PERFECT_AMPL = 8,
        NET_EFFICIENCY = 9,
        WEIGHTING = 10,
        FIT_QUALITY = 11,
    };
    static constexpr uint32_t kCurveCount = 12;

    CurveFit();
    virtual ~CurveFit();
    CurveFit(const CurveFit&) = delete;
    CurveFit& operator=(const CurveFit&) = delete;

    static int32_t version() { return 1; }
    static uint32_t curveCount() { return kCurveCount; }
    // "SOURCE_DATA_Y" .. "FIT_QUALITY"; none (nullptr) above 11.
    static const char* curveName(uint32_t i);

    // A new zeroed table of n points; false for n = 0 or when memory is
    // short (the old table then stays).
    bool setPointCount(uint32_t n);
    uint32_t getPointCount() const { return pointCount_; }

    // all: the whole table and the results; otherwise columns 4..11.
    void clearCurves(bool all);
    // point counts from 0. Ignored outside the table. Column 0 keeps values
    // above 1e-5 (others become 1e-5), resets the results, and fills column
    // 1 with the log10 and clears columns 2 and 3.
    void setValue(uint32_t point, uint32_t column, double value);
    // Table value; 0.0 outside the table.
    double getValue(uint32_t point, uint32_t column) const;
    // values holds one value per point.
    bool setSourceData(const double* values);
    // out[i] = column value of point i for i < N (kUnset for a column above
    // 11), 0.0 beyond. False for no array or n = 0.
    bool getCurve(uint32_t column, double* out, uint32_t n) const;

    // Results and fitted parameters.
    void resetResults();
    void estimateBaseline();
    double weightedError(double x0, double w, double a, double defaultWeight);
    bool computeCurves();
    int32_t gridFit();
    int32_t autoFit();

    uint32_t getGridSteps() const { return gridSteps_; }
    void setGridSteps(uint32_t v) { gridSteps_ = v; }
    uint32_t getGridPasses() const { return gridPasses_; }
    void setGridPasses(uint32_t v) { gridPasses_ = v; }
    int32_t getBaselineEnd() const { return baselineEnd_; }
    void setBaselineEnd(int32_t v) { baselineEnd_ = v; }
    uint32_t getFitCount() const { return fitCount_; }
    double getFitQuality() const { return fitQuality_; }
    double getAmplitudeEstimate() const { return amplitudeEstimate_; }
    double getAsymmetry() const { return asymmetry_; }
    void setAsymmetry(double v) { asymmetry_ = v; }
    double getWidth() const { return width_; }
    void setWidth(double v) { width_ = v; }
    double getBaselineIntercept() const { return baselineIntercept_; }
    void setBaselineIntercept(double v) { baselineIntercept_ = v; }
    double getBaselineSlope() const { return baselineSlope_; }
    void setBaselineSlope(double v) { baselineSlope_ = v; }
    double getMidpoint() const { return midpoint_; }
    void setMidpoint(double v) { midpoint_ = v; }
    double getAmplitude() const { return amplitude_; }
    void setAmplitude(double v) { amplitude_ = v; }
    double getNoiseFloor() const { return noiseFloor_; }
    void setNoiseFloor(double v) { noiseFloor_ = v; }
    double getRelativeNoise() const { return relativeNoise_; }
    void setRelativeNoise(double v) { relativeNoise_ = v; }
    bool getSignalFound() const { return signalFound_; }

private:
    double& cell(uint32_t point, uint32_t column) { return table_[size_t(point) * kCurveCount + column]; }
    bool baselineUnset() const;
    // Fills the per-point values that stay fixed during one search: the
    // baseline curve, the weights and the source values.
    void prepareSearch(double defaultWeight);
    // Rates of the grid models of one pass, kept while the pass's window
    // stays the same. The rates depend on x0, w, a and N only, not on the
    // data: the trials of one automatic fit often walk the same windows, and
    // the first pass's window is that of every series of the same length.
    struct PassTable {
        double window[6] = {};
        uint32_t steps = 0;
        uint32_t generation = 0;
        std::vector<double> rates;     // per model: N rates
        std::vector<double> products;  // per model: the product of its rates
        std::vector<uint32_t> stamps;  // per model: generation when filled
        // Per (x0, w): the rates of the points before x0, which a does not
        // change, and their running product.
        std::vector<double> headRates;
        std::vector<double> headProducts;
        std::vector<uint32_t> headStamps;
    };
    PassTable* passTable(uint32_t pass, const double (&window)[6], uint32_t steps);

    // Weighted error of the model with the prepared baseline and weights;
    // `amplitude_` is the amplitude used.
    double evaluate(double x0, double w, double a);
    // Same for grid model (i, j, k) of a pass table; head is the number of
    // points before x0.
    double evaluateGrid(PassTable& table, double x0, double w, double a, uint32_t head, uint32_t i, uint32_t j,
                        uint32_t k);
    // Rates of points from .. to - 1 (0-based) into g[from .. to - 1].
    void fillRates(double* g, uint32_t from, uint32_t to, double x0, double w, double a);
    // The error of the model with these rates and the product of them.
    double walk(const double* rates, double product) const;

    // The engine's state, in this order.
    double* table_ = nullptr;
    uint32_t pointCount_ = 0;
    uint32_t gridSteps_ = 8;
    uint32_t gridPasses_ = 8;
    int32_t baselineEnd_ = -1;
    uint32_t fitCount_ = 0;
    double fitQuality_ = kUnset;
    double amplitudeEstimate_ = kUnset;
    double asymmetry_ = 0.0;
    double width_ = 0.0;
    double baselineIntercept_ = kUnset;
    double baselineSlope_ = kUnset;
    double midpoint_ = 0.0;
    double amplitude_ = 0.0;
    double noiseFloor_ = 0.01;
    double relativeNoise_ = 0.03;
    bool signalFound_ = false;
    uint8_t spare_ = 0;

    // Working storage, sized with the table so that fitting allocates
    // nothing.
    std::vector<int32_t> index_;    // 1 .. N
    std::vector<double> logs_;      // the log curve as one series
    std::vector<double> work_;      // r-squared per baseline length
    std::vector<double> baseline_;  // baseline curve during a search
    std::vector<double> weight_;    // weights during a search
    std::vector<double> source_;    // source values during a search
    std::vector<double> rate_;      // rates of one evaluation
    std::vector<double> widths_;    // per-point widths while rates are made
    std::vector<double> powers_;    // per-point exponentials likewise
    std::vector<PassTable> passTables_;
    bool searched_ = false;  // the last grid fit walked the grid
};
