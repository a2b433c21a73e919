/*
 * Fits one series held in a table of N points by 12 curve columns: the source values and their
 * log10 come in through setValue, estimateBaseline fits a log-linear baseline to the leading
 * points, and gridFit searches midpoint, width and asymmetry of a logistic per-point rate, keeping
 * the parameters with the lowest weighted squared error. autoFit repeats baseline estimation and
 * grid search with ever earlier baseline ends and restores the best trial's state. setPointCount
 * must run first, since it sizes the table and every working vector that fitting reads. A baseline
 * that is unset is estimated by gridFit and computeCurves before use, and prepareSearch must fill
 * the baseline, weights and source copies before any evaluate call. Pass tables cache the rates of
 * grid models between searches, because rates depend only on parameters and N.
 */
#include "analysis/CurveFit.h"

#include "numerics/NumericRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Results are compared to this sentinel with ==, so it must be the class constant itself.
constexpr double kUnset = CurveFit::kUnset;
// Grid passes with a table of their own; later passes share the last one.
constexpr uint32_t kPassTables = 8;

// Indexed by the Curve enum, so the order must follow its values 0 to 11.
const char* const kCurveNames[CurveFit::kCurveCount] = {
    "SOURCE_DATA_Y", "BASELINE_TREND_LOG", "MODEL_DATA",  "MODEL_DATA_WITHOUT_SLOPE",
    "RATE",          "PREDICTED",          "WITH_BASELINE", "EFFICIENCY",
    "PERFECT_AMPL",  "NET_EFFICIENCY",     "WEIGHTING",   "FIT_QUALITY",
};

}  // namespace

CurveFit::CurveFit() = default;

CurveFit::~CurveFit() { std::free(table_); }

const char* CurveFit::curveName(uint32_t i) { return i < kCurveCount ? kCurveNames[i] : nullptr; }

bool CurveFit::setPointCount(uint32_t n)
{
    // Keeps n times 2048 doubles within size_t: that covers the 12-column table and a 10-step pass
    // table's 11 × 11 × 11 = 1331 models of n rates each.
    if (n == 0 || n > (SIZE_MAX / sizeof(double)) / 2048) return false;
    // calloc zeroes the new table, so every curve starts at 0.0.
    double* table = static_cast<double*>(std::calloc(size_t(n) * kCurveCount, sizeof(double)));
    if (!table) return false;
    // Everything is allocated before the old table is freed, so a failure returns false with the
    // previous table still installed.
    try {
        index_.resize(n);
        logs_.resize(n);
        work_.resize(n);
        baseline_.resize(n);
        weight_.resize(n);
        source_.resize(n);
        rate_.resize(n);
        widths_.resize(n);
        powers_.resize(n);
    } catch (...) {
        std::free(table);
        return false;
    }
    // 1-based positions used as the x values of the regression helpers.
    for (uint32_t i = 0; i < n; ++i) index_[i] = int32_t(i + 1);
    std::free(table_);
    table_ = table;
    // A steps count of 0 matches no request in passTable, so each table is rebuilt for the new N.
    if (n != pointCount_) {
        for (PassTable& t : passTables_) t.steps = 0;  // sized for another N
    }
    pointCount_ = n;
    // Unset results make the next fit estimate the baseline again.
    resetResults();
    return true;
}

void CurveFit::resetResults()
{
    fitQuality_ = kUnset;
    amplitudeEstimate_ = kUnset;
    baselineIntercept_ = kUnset;
    baselineSlope_ = kUnset;
    signalFound_ = false;
}

bool CurveFit::baselineUnset() const
{
    // estimateBaseline sets all three together, so any one still unset means no baseline has been
    // computed.
    return baselineSlope_ == kUnset || baselineIntercept_ == kUnset || amplitudeEstimate_ == kUnset;
}

void CurveFit::clearCurves(bool all)
{
    if (!table_) return;
    if (all) {
        // Clears the source and log columns too, not only the derived curves.
        std::memset(table_, 0, size_t(pointCount_) * kCurveCount * sizeof(double));
        resetResults();
        return;
    }
    // Columns 0 to 3 (source, log and the two model columns) are kept.
    for (uint32_t p = 0; p < pointCount_; ++p)
        for (uint32_t c = RATE; c < kCurveCount; ++c) cell(p, c) = 0.0;
}

void CurveFit::setValue(uint32_t point, uint32_t column, double value)
{
    if (point >= pointCount_ || column >= kCurveCount) return;
    if (column != SOURCE_DATA_Y) {
        cell(point, column) = value;
        return;
    }
    // The clamp keeps the log finite: a value of 0 or below is stored as 1e-5, whose log10 is -5.
    const double v = value <= 1e-5 ? 1e-5 : value;
    cell(point, SOURCE_DATA_Y) = v;
    // New source data makes any earlier baseline and fit stale.
    resetResults();
    cell(point, BASELINE_TREND_LOG) = std::log10(v);
    cell(point, MODEL_DATA) = 0.0;
    cell(point, MODEL_DATA_WITHOUT_SLOPE) = 0.0;
}

double CurveFit::getValue(uint32_t point, uint32_t column) const
{
    if (point >= pointCount_ || column >= kCurveCount) return 0.0;
    return table_[size_t(point) * kCurveCount + column];
}

bool CurveFit::setSourceData(const double* values)
{
    if (!values || pointCount_ == 0) return false;
    for (uint32_t p = 0; p < pointCount_; ++p) setValue(p, SOURCE_DATA_Y, values[p]);
    return true;
}

bool CurveFit::getCurve(uint32_t column, double* out, uint32_t n) const
{
    if (!out || n == 0) return false;
    for (uint32_t i = 0; i < n; ++i) {
        // Requests longer than the table are padded with 0.0; a column past the last gives kUnset
        // for every point inside the table.
        if (i >= pointCount_)
            out[i] = 0.0;
        else
            out[i] = column < kCurveCount ? table_[size_t(i) * kCurveCount + column] : kUnset;
    }
    return true;
}

void CurveFit::estimateBaseline()
{
    // Set to 0.0 before the early return, so even an empty table leaves the baseline no longer
    // unset.
    amplitudeEstimate_ = 0.0;
    baselineIntercept_ = 0.0;
    baselineSlope_ = 0.0;
    const uint32_t n = pointCount_;
    if (n == 0) return;

    double* L = logs_.data();
    for (uint32_t p = 0; p < n; ++p) L[p] = cell(p, BASELINE_TREND_LOG);
    const int32_t* x = index_.data();

    // With no end given, q[k] is the r-squared of the line through the first k points; the last k
    // whose r-squared drops from k - 1 and lies below min + 10% of the range becomes the end.
    // Example: min 0.6 and max 1.0 give a threshold of 0.64.
    if (baselineEnd_ == -1) {
        // The baseline ends where the straight-line fit of the log curve over
        // the leading points starts to get worse, well below its best.
        double* q = work_.data();
        std::fill(q, q + n, 0.0);
        for (uint32_t k = 3; k + 1 <= n; ++k) q[k] = rSquaredOf(x, L, int32_t(k));
        double qMin = 1.0, qMax = 0.0;
        for (uint32_t k = 4; k + 2 <= n; ++k) {
            if (q[k] < qMin) qMin = q[k];
            if (q[k] > qMax) qMax = q[k];
        }
        const double threshold = qMin + 0.1 * (qMax - qMin);
        for (uint32_t k = 4; k + 2 <= n; ++k)
            if (q[k] < q[k - 1] && q[k] < threshold) baselineEnd_ = int32_t(k);
    }
    // An end still at -1 (none detected) turns into the largest unsigned value when cast, so it
    // and any end past N clamp to N, and the whole series is taken as baseline.
    if (uint32_t(baselineEnd_) > n) baselineEnd_ = int32_t(n);
    const uint32_t b = uint32_t(baselineEnd_);

    // A slope is fitted only from more than three points; otherwise the line is flat at the
    // intercept.
    double slope = b > 3 ? slopeOf(x, L, int32_t(b)) : 0.0;
    double intercept = interceptOf(x, L, slope, int32_t(b));
    // Residuals are taken in linear space; sd is the sample standard deviation from (b·Σr² −
    // (Σr)²) / (b(b − 1)). If the line moves the last baseline point by at most 3 sd, a flat
    // baseline at the mean log replaces it.
    if (b >= 3) {
        double sr = 0.0, srr = 0.0;
        for (uint32_t i = 1; i <= b; ++i) {
            const double r = pow10Of(L[i - 1]) - pow10Of(intercept + slope * i);
            sr += r;
            srr += r * r;
        }
        const double sd = std::sqrt(safeDivide(b * srr - sr * sr, double(b) * (b - 1)));
        if (std::fabs(pow10Of(L[b - 1]) - pow10Of(intercept)) <= 3.0 * sd) {
            // No trend the noise would not explain: a flat baseline.
            double sum = 0.0;
            for (uint32_t i = 0; i < b; ++i) sum += L[i];
            slope = 0.0;
            intercept = sum / b;
        }
    } else {
        double sum = 0.0;
        for (uint32_t i = 0; i < b; ++i) sum += L[i];
        slope = 0.0;
        intercept = safeDivide(sum, b);
    }
    baselineSlope_ = slope;
    baselineIntercept_ = intercept;
    // The amplitude estimate is the last point minus the baseline extrapolated to position N.
    amplitudeEstimate_ = pow10Of(L[n - 1]) - pow10Of(intercept + slope * n);

    // sd2 uses the raw source values and stays 0 for b of 0 or 1; a signal needs the amplitude
    // above 5 sd2, e.g. sd2 0.02 needs an amplitude above 0.1.
    double sd2 = 0.0;
    if (double(b) * (double(b) - 1.0) != 0.0) {
        double sr = 0.0, srr = 0.0;
        for (uint32_t i = 1; i <= b; ++i) {
            const double r = cell(i - 1, SOURCE_DATA_Y) - pow10Of(intercept + slope * i);
            sr += r;
            srr += r * r;
        }
        sd2 = std::sqrt(safeDivide(b * srr - sr * sr, double(b) * (b - 1)));
    }
    signalFound_ = 5.0 * sd2 < amplitudeEstimate_;
}

void CurveFit::prepareSearch(double defaultWeight)
{
    for (uint32_t p = 0; p < pointCount_; ++p) {
        const double y = cell(p, SOURCE_DATA_Y);
        // The baseline is evaluated at the 1-based position p + 1, matching index_.
        const double base = pow10Of(baselineIntercept_ + baselineSlope_ * (p + 1));
        const double r = y - base;
        source_[p] = y;
        baseline_[p] = base;
        // Example: relative noise 0.03 and a residual of 2 give a weight of 1 / 0.06, about 16.7;
        // residuals below the noise floor take defaultWeight.
        weight_[p] = r >= noiseFloor_ ? safeDivide(1.0, relativeNoise_ * r) : defaultWeight;
    }
}

double CurveFit::walk(const double* rates, double product) const
{
    // The model amplitude at point p is scale times the product of rates 0..p, so at the last
    // point it equals amplitude_ exactly.
    const double scale = safeDivide(amplitude_, product);
    double amp = 0.0, e = 0.0;
    for (uint32_t p = 0; p < pointCount_; ++p) {
        amp = p == 0 ? rates[0] * scale : amp * rates[p];
        const double d = (baseline_[p] + amp - source_[p]) * weight_[p];
        e += d * d;
    }
    return e;
}

void CurveFit::fillRates(double* g, uint32_t from, uint32_t to, double x0, double w, double a)
{
    // g(i) = 2 - 1 / (1 + e^z), z = -(i - x0) / s(i), and 0 where s(i) is
    // 0. Worked in three sweeps so that the divisions run on vectors; only
    // the exponential goes point by point. Far from x0 the logistic
    // saturates: from |z| >= 38 on, e^z or its reciprocal is below 2^-54,
    // so the formula gives exactly 2 or 1, which infinity or 0 in place of
    // e^z gives as well, without calling the exponential.
    double* s = widths_.data();
    double* e = powers_.data();
    for (uint32_t p = from; p < to; ++p) {
        const double i = double(p + 1);
        const double t = i - x0;
        // Past x0 the width grows with a: x0 10, w 2, a 0.5 at position 14 give width 4 and z =
        // -1.
        const double width = i < x0 ? w : w + a * t;
        s[p] = width;
        // The divisor 1 only keeps a zero width from dividing by zero; the third sweep then sets
        // that rate to 0.
        e[p] = -t / (width != 0.0 ? width : 1.0);
    }
    for (uint32_t p = from; p < to; ++p) {
        const double z = e[p];
        e[p] = z >= 38.0 ? std::numeric_limits<double>::infinity() : z <= -38.0 ? 0.0 : std::exp(z);
    }
    // For a positive width the rate runs from 2 well before x0 down to 1 well after it.
    for (uint32_t p = from; p < to; ++p) g[p] = s[p] != 0.0 ? 2.0 - 1.0 / (1.0 + e[p]) : 0.0;
}

double CurveFit::evaluate(double x0, double w, double a)
{
    double* g = rate_.data();
    fillRates(g, 0, pointCount_, x0, w, a);
    double product = 1.0;
    for (uint32_t p = 0; p < pointCount_; ++p) product *= g[p];
    return walk(g, product);
}

CurveFit::PassTable* CurveFit::passTable(uint32_t pass, const double (&window)[6], uint32_t steps)
{
    const uint32_t n = pointCount_;
    const size_t m = steps + 1;
    try {
        if (passTables_.size() < kPassTables) passTables_.resize(kPassTables);
        // Passes from index 7 on all share the last table.
        PassTable& t = passTables_[std::min(pass, kPassTables - 1)];
        // The window is compared byte for byte, so only an identical window and step count reuse
        // the cached models.
        if (t.steps == steps && std::memcmp(t.window, window, sizeof(window)) == 0) return &t;
        // A new window: make room, then forget every model.
        if (t.rates.size() < m * m * m * n) {
            t.steps = 0;
            t.rates.resize(m * m * m * n);
            t.products.resize(m * m * m);
            t.stamps.assign(m * m * m, 0);
            t.headRates.resize(m * m * n);
            t.headProducts.resize(m * m);
            t.headStamps.assign(m * m, 0);
        }
        // Raising the generation invalidates every stamp without clearing them; on wrap to 0 the
        // stamps are cleared, because 0 marks a model never filled and would otherwise match.
        if (++t.generation == 0) {
            std::fill(t.stamps.begin(), t.stamps.end(), 0u);
            std::fill(t.headStamps.begin(), t.headStamps.end(), 0u);
            t.generation = 1;
        }
        std::memcpy(t.window, window, sizeof(window));
        t.steps = steps;
        return &t;
    } catch (...) {
        // No room for the tables: every model is computed as it comes.
        passTables_.clear();
        return nullptr;
    }
}

double CurveFit::evaluateGrid(PassTable& t, double x0, double w, double a, uint32_t head, uint32_t i, uint32_t j,
                              uint32_t k)
{
    const uint32_t n = pointCount_;
    const size_t m = t.steps + 1;
    // Models are laid out x0-major (i), then a (j), then w (k), each with N rates.
    const size_t model = (i * m + j) * m + k;
    double* g = t.rates.data() + model * n;
    if (t.stamps[model] != t.generation) {
        // Points before x0 have the width w whatever a is, so their rates and
        // running product are computed once per (x0, w); the arithmetic is
        // the same as in evaluate, and so are the results.
        const size_t headModel = i * m + k;
        double* headRates = t.headRates.data() + headModel * n;
        if (t.headStamps[headModel] != t.generation) {
            fillRates(headRates, 0, head, x0, w, a);
            double product = 1.0;
            for (uint32_t p = 0; p < head; ++p) product *= headRates[p];
            t.headProducts[headModel] = product;
            t.headStamps[headModel] = t.generation;
        }
        // The shared head is copied, then the tail from head to N is computed with this model's a.
        std::memcpy(g, headRates, head * sizeof(double));
        double product = t.headProducts[headModel];
        fillRates(g, head, n, x0, w, a);
        for (uint32_t p = head; p < n; ++p) product *= g[p];
        t.products[model] = product;
        t.stamps[model] = t.generation;
    }
    return walk(g, t.products[model]);
}

double CurveFit::weightedError(double x0, double w, double a, double defaultWeight)
{
    if (pointCount_ == 0) return 0.0;
    // Uses the current amplitude_ and baseline; neither is estimated here.
    prepareSearch(defaultWeight);
    return evaluate(x0, w, a);
}

bool CurveFit::computeCurves()
{
    // Keeps columns 0 to 3 and refills 4 to 11 from the current midpoint, width, asymmetry and
    // amplitude.
    clearCurves(false);
    if (baselineUnset()) estimateBaseline();
    fitQuality_ = 0.0;
    const uint32_t n = pointCount_;
    fillRates(rate_.data(), 0, n, midpoint_, width_, asymmetry_);
    double product = 1.0;
    for (uint32_t p = 0; p < n; ++p) {
        cell(p, RATE) = rate_[p];
        product *= cell(p, RATE);
    }
    const double scale = safeDivide(amplitude_, product);
    for (uint32_t p = 0; p < n; ++p) {
        const double i = p + 1;
        const double rate = cell(p, RATE);
        // Builds the predicted curve the same way walk does, so the last prediction equals
        // amplitude_.
        const double predicted = p == 0 ? rate * scale : cell(p - 1, PREDICTED) * rate;
        cell(p, PREDICTED) = predicted;
        cell(p, WITH_BASELINE) = pow10Of(baselineIntercept_ + baselineSlope_ * i) + predicted;
        cell(p, EFFICIENCY) = 0.5 * rate;
        // The perfect curve doubles at every point from the first prediction; net efficiency is
        // the i-th root of predicted over perfect.
        const double perfect = p == 0 ? predicted : 2.0 * cell(p - 1, PERFECT_AMPL);
        cell(p, PERFECT_AMPL) = perfect;
        if (perfect != 0.0) cell(p, NET_EFFICIENCY) = powerOf(predicted / perfect, 1.0 / i);
        const double source = cell(p, SOURCE_DATA_Y);
        // Example: source 0.005 below a floor of 0.01 with relative noise 0.03 gives noise 0.0003
        // and a weight of about 3333.
        const double noise = source < noiseFloor_ ? relativeNoise_ * noiseFloor_ : relativeNoise_ * source;
        if (noise != 0.0) cell(p, WEIGHTING) = 1.0 / noise;
        const double d = cell(p, WEIGHTING) * (cell(p, WITH_BASELINE) - source);
        cell(p, FIT_QUALITY) = d * d;
        fitQuality_ += cell(p, FIT_QUALITY);
    }
    // A zero or NaN total counts as failure and leaves the results unset.
    if (fitQuality_ == 0.0 || std::isnan(fitQuality_)) {
        resetResults();
        return false;
    }
    return true;
}

int32_t CurveFit::gridFit()
{
    searched_ = false;
    // Zero settings are replaced by defaults before the search uses them.
    if (gridSteps_ == 0) gridSteps_ = 8;
    if (gridPasses_ == 0) gridPasses_ = 8;
    if (relativeNoise_ == 0.0) relativeNoise_ = 0.03;
    if (noiseFloor_ == 0.0) noiseFloor_ = 0.01;
    const uint32_t n = pointCount_;
    if (n < 2) return -1;
    if (baselineUnset()) estimateBaseline();

    const double defaultWeight = safeDivide(1.0, relativeNoise_ * noiseFloor_);
    width_ = 0.0;
    asymmetry_ = 0.0;
    midpoint_ = 0.0;
    fitQuality_ = kUnset;
    amplitude_ = amplitudeEstimate_;
    prepareSearch(defaultWeight);

    // Without a signal there is no search: the quality is the error of a flat model and the
    // function returns 0 evaluations.
    if (!signalFound_) {
        fitQuality_ = evaluate(0.0, 1.0, 0.0);
        midpoint_ = 0.0;
        asymmetry_ = 0.0;
        width_ = 1.0;
        amplitude_ = 0.0;
        return 0;
    }

    searched_ = true;
    // The first pass spans x0 from 0 to N + 4; for N 40 and 10 steps x0 moves by 4.4.
    const double span = double(n) + 4.0;
    double x0Lo = 0.0, x0Hi = span;
    double aLo = 0.0, aHi = 0.5;
    double wLo = 1.0, wHi = 2.0;
    int32_t evaluations = 0;

    for (uint32_t pass = 0; pass < gridPasses_; ++pass) {
        // The step count is 10 on the first pass and 8 after it, whatever gridSteps_ held.
        gridSteps_ = pass == 0 ? 10 : 8;
        const uint32_t steps = gridSteps_;
        const double x0Range = x0Hi - x0Lo, aRange = aHi - aLo, wRange = wHi - wLo;
        const double window[6] = {x0Lo, x0Range, aLo, aRange, wLo, wRange};
        PassTable* table = passTable(pass, window, steps);

        double previousX0Best = kUnset;
        for (uint32_t i = 0; i <= steps; ++i) {
            const double x0 = x0Lo + safeDivide(i * x0Range, steps);
            uint32_t head = 0;
            while (head < n && double(head + 1) < x0) ++head;

            double x0Best = kUnset, previousABest = kUnset;
            for (uint32_t j = 0; j <= steps; ++j) {
                const double a = aLo + safeDivide(j * aRange, steps);
                double aBest = kUnset, previous = 0.0;
                int rises = 0;
                for (uint32_t k = 0; k <= steps; ++k) {
                    const double w = wLo + safeDivide(k * wRange, steps);
                    const double e = table ? evaluateGrid(*table, x0, w, a, head, i, j, k) : evaluate(x0, w, a);
                    ++evaluations;
                    if (e < aBest) aBest = e;
                    // fitQuality_ starts at kUnset, so any finite error below it is taken as the
                    // running best.
                    if (e < fitQuality_) {
                        fitQuality_ = e;
                        midpoint_ = x0;
                        asymmetry_ = a;
                        width_ = w;
                    }
                    // Two rises in a row end the w scan.
                    if (k > 0 && e > previous) {
                        if (++rises == 2) break;
                    } else {
                        rises = 0;
                    }
                    previous = e;
                }
                if (aBest < x0Best) x0Best = aBest;
                // The a scan stops once the best error for an a exceeds that of the a before; the
                // x0 scan below stops the same way.
                if (j > 0 && aBest > previousABest) break;
                previousABest = aBest;
            }
            if (i > 0 && x0Best > previousX0Best) break;
            previousX0Best = x0Best;
        }

        // After the first pass the window is x0 ± 10% of the span, a 0..2 and w 1..5; later passes
        // shrink each range to ±range/3.5 around the best, e.g. an x0 range of 8.8 becomes about
        // 5.03.
        if (pass == 0) {
            x0Lo = midpoint_ - 0.1 * span;
            x0Hi = midpoint_ + 0.1 * span;
            aLo = 0.0;
            aHi = 2.0;
            wLo = 1.0;
            wHi = 5.0;
        } else {
            x0Lo = midpoint_ - x0Range / 3.5;
            x0Hi = midpoint_ + x0Range / 3.5;
            aLo = asymmetry_ - aRange / 3.5;
            aHi = asymmetry_ + aRange / 3.5;
            wLo = width_ - wRange / 3.5;
            wHi = width_ + wRange / 3.5;
        }
        // Only lower bounds are clamped; upper bounds follow the best point.
        if (x0Lo < 0.0) x0Lo = 0.0;
        if (aLo < 0.0) aLo = 0.0;
        if (wLo < 0.5) wLo = 0.5;
    }

    // Still unset only when no evaluation beat kUnset, e.g. when every error was NaN.
    if (fitQuality_ == kUnset) {
        resetResults();
        return -1;
    }
    // The count includes models served from a pass table.
    return evaluations;
}

int32_t CurveFit::autoFit()
{
    // Everything a grid fit leaves behind, so that the best of the trials
    // can be put back instead of being fitted a second time.
    struct State {
        double fitQuality, amplitudeEstimate, asymmetry, width, baselineIntercept, baselineSlope, midpoint, amplitude;
        uint32_t gridSteps;
        int32_t baselineEnd;
        bool signalFound;
        bool searched;
        int32_t result;
    };
    auto save = [this](int32_t result) {
        return State{fitQuality_, amplitudeEstimate_, asymmetry_, width_,      baselineIntercept_, baselineSlope_,
                     midpoint_,   amplitude_,        gridSteps_, baselineEnd_, signalFound_,       searched_, result};
    };

    ++fitCount_;
    resetResults();
    // -1 makes estimateBaseline detect the baseline end.
    baselineEnd_ = -1;
    estimateBaseline();
    State best = save(gridFit());
    const uint32_t b = uint32_t(baselineEnd_);

    // Trials with the baseline ending t reads earlier each time. The first
    // trial repeats the detection fit, and a trial whose baseline end did not
    // move (stuck at 1) repeats the one before: both give the same quality,
    // which is not below the best, so they are not run again.
    const uint32_t t = ((b - 1) >> 3) + 1;
    const uint32_t trials = 1 + (b - 1) / t;
    int32_t end = int32_t(b);
    int32_t lastTried = end;
    for (uint32_t trial = 0; trial < trials; ++trial) {
        if (end != lastTried) {
            resetResults();
            baselineEnd_ = end;
            estimateBaseline();
            const int32_t result = gridFit();
            // Strictly lower only, so of equal qualities the earlier trial wins.
            if (fitQuality_ < best.fitQuality) best = save(result);
            lastTried = end;
        }
        end -= int32_t(t);
        if (end < 1) end = 1;
    }

    // The final fit with the best baseline end is the same computation as
    // the trial that found it.
    fitQuality_ = best.fitQuality;
    amplitudeEstimate_ = best.amplitudeEstimate;
    asymmetry_ = best.asymmetry;
    width_ = best.width;
    baselineIntercept_ = best.baselineIntercept;
    baselineSlope_ = best.baselineSlope;
    midpoint_ = best.midpoint;
    amplitude_ = best.amplitude;
    baselineEnd_ = best.baselineEnd;
    signalFound_ = best.signalFound;
    searched_ = best.searched;
    // A fit that did not walk the grid leaves the step count as it found it.
    if (best.searched) gridSteps_ = best.gridSteps;
    return best.result;
}
