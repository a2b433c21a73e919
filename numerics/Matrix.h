// Dense double-precision matrix: the operations colour separation needs
// (inversion with a fixed singularity tolerance, singular value decomposition,
// transpose, product) and a few element-wise helpers.
#pragma once

#include <cstdint>

// Raised (as a plain integer) by operations whose operands do not fit together.
constexpr int kMatrixError = 1;

class Matrix {
public:
    // Largest extent that invert() takes on.
    static constexpr int32_t kMaxInvertSize = 64;
    // Pivots strictly inside (-kPivotTolerance, kPivotTolerance) count as zero.
    static constexpr double kPivotTolerance = 0.001;

    Matrix();                 // 1 x 1, element 0.0
    Matrix(int32_t r, int32_t c);  // r x c, all 0.0 (negative extents give an empty matrix)
    Matrix(const Matrix& other);
    Matrix& operator=(const Matrix& other);
    ~Matrix();

    int32_t rowCount() const { return rowCount_; }
    int32_t columnCount() const { return columnCount_; }
    bool hasStorage() const { return rows_ != nullptr; }

    // No bounds test: callers keep the indexes inside the extents.
    double& operator()(int32_t i, int32_t j) { return rows_[i][j]; }
    double operator()(int32_t i, int32_t j) const { return rows_[i][j]; }
    double* operator[](int32_t i) { return rows_[i]; }
    const double* operator[](int32_t i) const { return rows_[i]; }

    // Keeps the contents when the extents are already r x c, else new zeroed storage.
    void resize(int32_t r, int32_t c);
    void fill(double v);
    void transpose();
    // A.rows x B.columns product; throws kMatrixError when A.columns != B.rows.
    static Matrix multiply(const Matrix& a, const Matrix& b);
    // In place. False for a non-square matrix, one without storage or larger
    // than kMaxInvertSize (left unchanged), and for a singular one (left as
    // the identity, except 1 x 1 which stays unchanged).
    bool invert();
    // invert() on n rows of n values held by the caller (1 <= n <=
    // kMaxInvertSize), with the same results; allocates nothing.
    static bool invertRows(double** rows, int32_t n);
    // A = U * W * V^T with U m x n, W n x n diagonal, V n x n. False (and U, W,
    // V unchanged) when the decomposition does not converge or memory is short.
    bool svd(Matrix& u, Matrix& w, Matrix& v) const;

    // Helpers for rows and columns; out-of-range indexes do nothing (or copy 0).
    void setRow(int32_t i, double v);
    void setRow(int32_t i, const double* values);
    void setColumn(int32_t j, double v);
    void setColumn(int32_t j, const double* values);
    int32_t copyRow(int32_t i, double* out) const;
    int32_t copyColumn(int32_t j, double* out) const;
    bool isSquare() const { return rowCount_ == columnCount_; }
    void setIdentity();

    // Element-wise with a matrix of equal extents; throw kMatrixError otherwise.
    Matrix& operator+=(const Matrix& o);
    Matrix& operator-=(const Matrix& o);
    Matrix& multiplyElements(const Matrix& o);
    Matrix& divideElements(const Matrix& o);
    Matrix& negate();
    Matrix& operator+=(double s);
    Matrix& operator*=(double s);

private:
    void allocate(int32_t r, int32_t c);
    void release();
    void checkSameExtents(const Matrix& o) const;

    double** rows_ = nullptr;
    int32_t rowCount_ = 0;
    int32_t columnCount_ = 0;
};
