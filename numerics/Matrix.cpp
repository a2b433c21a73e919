/*
 * Stores each matrix as one zeroed block of rowCount * columnCount doubles plus a table of row
 * pointers into it. allocate builds both and release frees both, and every path that changes the
 * extents calls release before allocate. Because the block is contiguous, the copy operations move
 * all elements with one memcpy from rows_[0]. invert hands square matrices to invertRows, which
 * uses closed forms for sizes 1 and 2 and Gauss-Jordan elimination above that. svd copies into
 * 1-based float arrays for svdDecompose and converts the results back.
 */
#include "numerics/Matrix.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "numerics/NumericTables.h"

Matrix::Matrix() { allocate(1, 1); }

Matrix::Matrix(int32_t r, int32_t c) { allocate(r, c); }

// When allocation fails, rows_ stays null and the copy is skipped, which leaves an empty 0 x 0
// matrix.
Matrix::Matrix(const Matrix& other) {
    allocate(other.rowCount_, other.columnCount_);
    if (rows_ && other.rows_)
        std::memcpy(rows_[0], other.rows_[0], sizeof(double) * size_t(rowCount_) * size_t(columnCount_));
}

Matrix& Matrix::operator=(const Matrix& other) {
    if (this == &other) return *this;
    // Storage is reused when the extents already match, so assignment between equal shapes
    // allocates nothing.
    if (rowCount_ != other.rowCount_ || columnCount_ != other.columnCount_ || !rows_) {
        release();
        allocate(other.rowCount_, other.columnCount_);
    }
    if (rows_ && other.rows_)
        std::memcpy(rows_[0], other.rows_[0], sizeof(double) * size_t(rowCount_) * size_t(columnCount_));
    return *this;
}

Matrix::~Matrix() { release(); }

// allocate frees nothing itself; existing storage must go through release first. The () in the new
// expression zero-fills the block. If either allocation fails, both are freed and the extents are
// set to 0, so the element loops elsewhere do nothing.
void Matrix::allocate(int32_t r, int32_t c) {
    rows_ = nullptr;
    rowCount_ = r > 0 ? r : 0;
    columnCount_ = c > 0 ? c : 0;
    if (rowCount_ == 0 || columnCount_ == 0) return;
    double* block = new (std::nothrow) double[size_t(rowCount_) * size_t(columnCount_)]();
    double** table = new (std::nothrow) double*[size_t(rowCount_)];
    if (!block || !table) {
        delete[] block;
        delete[] table;
        rowCount_ = columnCount_ = 0;
        return;
    }
    // Row i starts at i * columnCount. In a 3 x 4 matrix, row 2 starts at block + 8.
    for (int32_t i = 0; i < rowCount_; ++i) table[i] = block + size_t(i) * size_t(columnCount_);
    rows_ = table;
}

void Matrix::release() {
    if (rows_) {
        // rows_[0] is the start of the single block, so deleting it frees every row.
        delete[] rows_[0];
        delete[] rows_;
    }
    rows_ = nullptr;
}

void Matrix::resize(int32_t r, int32_t c) {
    if (rows_ && r == rowCount_ && c == columnCount_) return;
    release();
    allocate(r, c);
}

void Matrix::fill(double v) {
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] = v;
}

void Matrix::transpose() {
    // A matrix without storage has a zero extent, so swapping the counts is the whole transpose,
    // for example 0 x 3 becoming 3 x 0.
    if (!rows_) {
        std::swap(rowCount_, columnCount_);
        return;
    }
    Matrix t(columnCount_, rowCount_);
    // If the temporary cannot be allocated, the matrix stays as it was.
    if (!t.rows_) return;
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) t.rows_[j][i] = rows_[i][j];
    // The swaps give the old storage to t, whose destructor frees it.
    std::swap(rows_, t.rows_);
    std::swap(rowCount_, t.rowCount_);
    std::swap(columnCount_, t.columnCount_);
}

Matrix Matrix::multiply(const Matrix& a, const Matrix& b) {
    if (a.columnCount_ != b.rowCount_) throw kMatrixError;
    Matrix p(a.rowCount_, b.columnCount_);
    // A failed allocation returns an empty product without throwing.
    if (!p.rows_) return p;
    for (int32_t i = 0; i < a.rowCount_; ++i)
        for (int32_t j = 0; j < b.columnCount_; ++j) {
            double s = 0.0;
            for (int32_t k = 0; k < a.columnCount_; ++k) s += a.rows_[i][k] * b.rows_[k][j];
            p.rows_[i][j] = s;
        }
    return p;
}

bool Matrix::invert() {
    const int32_t n = rowCount_;
    if (!rows_ || n != columnCount_ || n < 1 || n > kMaxInvertSize) return false;
    return invertRows(rows_, n);
}

namespace {

// Gauss-Jordan in place with row exchanges for pivots inside the
// tolerance. N > 0 fixes the size at compile time (the same arithmetic, in
// the same order, unrolled); N = 0 takes n.
template <int32_t N>
bool gaussJordan(double** a, int32_t n) {
    if constexpr (N > 0) n = N;
    // Values strictly inside the tolerance count as zero pivots.
    auto tooSmall = [](double v) { return v > -Matrix::kPivotTolerance && v < Matrix::kPivotTolerance; };
    auto identity = [&] {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) a[i][j] = i == j ? 1.0 : 0.0;
    };
    // Row exchanges, undone as column exchanges at the end (at most one per column).
    std::pair<int32_t, int32_t> exchanges[Matrix::kMaxInvertSize];
    int32_t exchangeCount = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (tooSmall(a[k][k])) {
            int32_t found = -1;
            for (int32_t i = k + 1; i < n; ++i)
                if (!tooSmall(a[i][k])) {
                    found = i;
                    break;
                }
            if (found < 0) {
                // By this point the matrix is partly eliminated, so the caller receives the
                // identity, not its original contents.
                identity();
                return false;
            }
            std::swap_ranges(a[k], a[k] + n, a[found]);
            exchanges[exchangeCount++] = {k, found};
        }
        const double p = a[k][k];
        // Other rows are updated with the unscaled pivot row and their own column-k entry first.
        // Column k and row k are overwritten only afterwards, because the updates read their old
        // values.
        for (int32_t i = 0; i < n; ++i) {
            if (i == k) continue;
            const double f = a[i][k] / p;
            if (f == 0.0) continue;
            for (int32_t j = 0; j < n; ++j)
                if (j != k) a[i][j] -= f * a[k][j];
        }
        for (int32_t i = 0; i < n; ++i)
            if (i != k) a[i][k] = -a[i][k] / p;
        for (int32_t j = 0; j < n; ++j)
            if (j != k) a[k][j] = a[k][j] / p;
        // After step k, column k holds -a[i][k]/p, row k is scaled by 1/p, and the pivot holds
        // 1/p. This completes one in-place Gauss-Jordan step.
        a[k][k] = 1.0 / p;
    }
    // Each row exchange of A becomes a column exchange of the inverse, undone in reverse order.
    for (int32_t e = exchangeCount - 1; e >= 0; --e)
        for (int32_t i = 0; i < n; ++i) std::swap(a[i][exchanges[e].first], a[i][exchanges[e].second]);
    return true;
}

}  // namespace

bool Matrix::invertRows(double** a, int32_t n) {
    if (n < 1 || n > kMaxInvertSize) return false;
    if (n == 1) {
        // Only an exact zero is refused here; the entry is left unchanged.
        if (a[0][0] == 0.0) return false;
        a[0][0] = 1.0 / a[0][0];
        return true;
    }
    if (n == 2) {
        const double p = a[0][0], q = a[0][1], r = a[1][0], s = a[1][1];
        // The closed form divides the adjugate by the determinant. For [[2, 1], [1, 1]], d = 1, so
        // the inverse is [[1, -1], [-1, 2]]. A |d| below the tolerance, such as 0.0005, yields the
        // identity and false.
        const double d = p * s - q * r;
        if (std::fabs(d) < kPivotTolerance) {
            a[0][0] = 1.0;
            a[0][1] = 0.0;
            a[1][0] = 0.0;
            a[1][1] = 1.0;
            return false;
        }
        a[0][0] = s / d;
        a[0][1] = -q / d;
        a[1][0] = -r / d;
        a[1][1] = p / d;
        return true;
    }
    // Sizes 3 and 4 use the fixed-size instantiation, and larger sizes use the general one.
    if (n == 3) return gaussJordan<3>(a, n);
    if (n == 4) return gaussJordan<4>(a, n);
    return gaussJordan<0>(a, n);
}

bool Matrix::svd(Matrix& u, Matrix& w, Matrix& v) const {
    const int m = rowCount_, n = columnCount_;
    if (!rows_ || m < 1 || n < 1) return false;
    // The :: prefix selects the global allocation function named matrix rather than this class.
    // The arrays are indexed from 1, hence the i + 1 and j + 1 below. Copying into them drops
    // precision to float.
    float** a = ::matrix(1, m, 1, n);
    float* sv = vect(1, n);
    float** vt = ::matrix(1, n, 1, n);
    bool ok = a && sv && vt;
    if (ok) {
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) a[i + 1][j + 1] = float(rows_[i][j]);
        ok = svdDecompose(a, m, n, sv, vt);
    }
    if (ok) {
        Matrix nu(m, n), nw(n, n), nv(n, n);
        ok = nu.rows_ && nw.rows_ && nv.rows_;
        if (ok) {
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < n; ++j) nu.rows_[i][j] = a[i + 1][j + 1];
            for (int j = 0; j < n; ++j) {
                nw.rows_[j][j] = sv[j + 1];
                for (int k = 0; k < n; ++k) nv.rows_[j][k] = vt[j + 1][k + 1];
            }
            // u, w and v are assigned only once every step has succeeded, so a failure leaves them
            // as they were.
            u = nu;
            w = nw;
            v = nv;
        }
    }
    // Each array is freed only if its allocation succeeded.
    if (vt) free_matrix(vt, 1, n, 1, n);
    if (sv) free_vect(sv, 1, n);
    if (a) free_matrix(a, 1, m, 1, n);
    return ok;
}

void Matrix::setRow(int32_t i, double v) {
    if (i < 0 || i >= rowCount_) return;
    for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] = v;
}

// values must hold at least columnCount entries.
void Matrix::setRow(int32_t i, const double* values) {
    if (i < 0 || i >= rowCount_ || !values) return;
    for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] = values[j];
}

void Matrix::setColumn(int32_t j, double v) {
    if (j < 0 || j >= columnCount_) return;
    for (int32_t i = 0; i < rowCount_; ++i) rows_[i][j] = v;
}

// values must hold at least rowCount entries.
void Matrix::setColumn(int32_t j, const double* values) {
    if (j < 0 || j >= columnCount_ || !values) return;
    for (int32_t i = 0; i < rowCount_; ++i) rows_[i][j] = values[i];
}

// Returns the number of doubles written, which is 0 for a bad index or a null out.
int32_t Matrix::copyRow(int32_t i, double* out) const {
    if (i < 0 || i >= rowCount_ || !out) return 0;
    for (int32_t j = 0; j < columnCount_; ++j) out[j] = rows_[i][j];
    return columnCount_;
}

int32_t Matrix::copyColumn(int32_t j, double* out) const {
    if (j < 0 || j >= columnCount_ || !out) return 0;
    for (int32_t i = 0; i < rowCount_; ++i) out[i] = rows_[i][j];
    return rowCount_;
}

// A non-square matrix gets ones on its leading diagonal and zeros elsewhere.
void Matrix::setIdentity() {
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] = i == j ? 1.0 : 0.0;
}

void Matrix::checkSameExtents(const Matrix& o) const {
    if (rowCount_ != o.rowCount_ || columnCount_ != o.columnCount_) throw kMatrixError;
}

Matrix& Matrix::operator+=(const Matrix& o) {
    checkSameExtents(o);
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] += o.rows_[i][j];
    return *this;
}

Matrix& Matrix::operator-=(const Matrix& o) {
    checkSameExtents(o);
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] -= o.rows_[i][j];
    return *this;
}

Matrix& Matrix::multiplyElements(const Matrix& o) {
    checkSameExtents(o);
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] *= o.rows_[i][j];
    return *this;
}

Matrix& Matrix::divideElements(const Matrix& o) {
    checkSameExtents(o);
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] /= o.rows_[i][j];
    return *this;
}

Matrix& Matrix::negate() {
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] = -rows_[i][j];
    return *this;
}

Matrix& Matrix::operator+=(double s) {
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] += s;
    return *this;
}

Matrix& Matrix::operator*=(double s) {
    for (int32_t i = 0; i < rowCount_; ++i)
        for (int32_t j = 0; j < columnCount_; ++j) rows_[i][j] *= s;
    return *this;
}
