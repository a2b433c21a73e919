/*
 * Checks Matrix through its public operations. These cover extents on construction and resize,
 * copies that hold their own elements, transpose, and multiply, whose extents check throws
 * kMatrixError as an int. Inversion is tested with pivot row exchanges, a 64x64 upper limit and
 * the state a refused inversion leaves behind. The SVD must rebuild its input, and the
 * element-wise helpers are checked last. make and expectIdentity are shared by every case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/Matrix.h"

namespace {

// Fills r x c row by row: value k goes to (k / c, k % c), so with c = 3 the fifth value lands at
// (1, 1).
Matrix make(int r, int c, std::initializer_list<double> v) {
    Matrix m(r, c);
    int k = 0;
    for (double x : v) {
        m(k / c, k % c) = x;
        ++k;
    }
    return m;
}

// A tolerance of 0 demands exact zeros and ones.
void expectIdentity(const Matrix& m, double tol) {
    for (int i = 0; i < m.rowCount(); ++i)
        for (int j = 0; j < m.columnCount(); ++j) EXPECT_NEAR(m(i, j), i == j ? 1.0 : 0.0, tol) << i << "," << j;
}

TEST(Matrix, ConstructionResizeAndCopy) {
    Matrix d;
    EXPECT_EQ(d.rowCount(), 1);
    EXPECT_EQ(d.columnCount(), 1);
    EXPECT_EQ(d(0, 0), 0.0);

    Matrix m = make(2, 3, {1, 2, 3, 4, 5, 6});
    m.resize(2, 3);
    EXPECT_EQ(m(1, 2), 6.0);  // same extents: kept
    // Changing the copy leaves the source at 1, so the two do not share elements.
    Matrix c = m;
    c(0, 0) = 9;
    EXPECT_EQ(m(0, 0), 1.0);
    // New extents discard the old values, and every element reads 0.
    m.resize(3, 2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(m(i, j), 0.0);

    Matrix t = make(2, 3, {1, 2, 3, 4, 5, 6});
    // t(2, 0) is the old (0, 2) = 3 and t(0, 1) the old (1, 0) = 4.
    t.transpose();
    ASSERT_EQ(t.rowCount(), 3);
    ASSERT_EQ(t.columnCount(), 2);
    EXPECT_EQ(t(2, 0), 3.0);
    EXPECT_EQ(t(0, 1), 4.0);
}

TEST(Matrix, MultiplyChecksExtents) {
    Matrix a = make(2, 3, {1, 2, 3, 4, 5, 6});
    Matrix b = make(3, 1, {1, 0, -1});
    Matrix p = Matrix::multiply(a, b);
    ASSERT_EQ(p.rowCount(), 2);
    ASSERT_EQ(p.columnCount(), 1);
    // 1*1 + 2*0 + 3*(-1) = -2 and 4*1 + 5*0 + 6*(-1) = -2.
    EXPECT_EQ(p(0, 0), -2.0);
    EXPECT_EQ(p(1, 0), -2.0);
    try {
        // 2x3 times 2x3: the inner extents 3 and 2 differ, so multiply throws the int code.
        Matrix::multiply(a, a);
        FAIL() << "no error raised";
    } catch (int code) {
        EXPECT_EQ(code, kMatrixError);
    }
}

TEST(Matrix, InvertSmallCases) {
    Matrix one = make(1, 1, {4});
    EXPECT_TRUE(one.invert());
    EXPECT_EQ(one(0, 0), 0.25);
    Matrix zero = make(1, 1, {0});
    // A refused 1x1 inversion leaves the zero in place.
    EXPECT_FALSE(zero.invert());
    EXPECT_EQ(zero(0, 0), 0.0);

    // Determinant -1 although one element is below the pivot tolerance.
    Matrix two = make(2, 2, {0.0005, 1, 1, 0});
    // The inverse is (1 / -1) * [[0, -1], [-1, 0.0005]], giving 0, 1, 1 and -0.0005.
    EXPECT_TRUE(two.invert());
    EXPECT_NEAR(two(0, 0), 0.0, 1e-12);
    EXPECT_NEAR(two(0, 1), 1.0, 1e-12);
    EXPECT_NEAR(two(1, 0), 1.0, 1e-12);
    EXPECT_NEAR(two(1, 1), -0.0005, 1e-12);

    Matrix nearSingular = make(2, 2, {1, 1, 1, 1.0009});  // determinant 0.0009
    // Invertible in exact arithmetic, yet refused; the matrix is then left as the identity.
    EXPECT_FALSE(nearSingular.invert());
    expectIdentity(nearSingular, 0);
}

TEST(Matrix, InvertExchangesRowsForTinyPivot) {
    // 0.0005 stands at the first pivot, so rows must be exchanged; the product must be the
    // identity in both orders.
    const Matrix given = make(3, 3, {0.0005, 2, 1, 1.0, 1, 0, 0, 1, 3});
    Matrix inv = given;
    ASSERT_TRUE(inv.invert());
    expectIdentity(Matrix::multiply(inv, given), 1e-9);
    expectIdentity(Matrix::multiply(given, inv), 1e-9);

    // Several exchanges, larger matrix.
    Matrix big(6, 6);
    // Row i holds 1 + i in column (i + 2) % 6, a scaled permutation, plus 0.0002 at (0, 0).
    for (int i = 0; i < 6; ++i) big(i, (i + 2) % 6) = 1.0 + i;
    big(0, 0) = 0.0002;
    Matrix binv = big;
    ASSERT_TRUE(binv.invert());
    expectIdentity(Matrix::multiply(binv, big), 1e-9);
}

TEST(Matrix, InvertSingularAndLimits) {
    // Column 1 is all zeros, so no pivot exists and the matrix is replaced by the identity.
    Matrix zeroColumn = make(3, 3, {1, 0, 2, 3, 0, 4, 5, 0, 7});
    EXPECT_FALSE(zeroColumn.invert());
    expectIdentity(zeroColumn, 0);

    Matrix tooBig(65, 65);
    for (int i = 0; i < 65; ++i) tooBig(i, i) = 2.0;
    tooBig(3, 4) = 7.0;
    // 65x65 is refused and, unlike the singular cases, left untouched, as the two checked entries
    // show.
    EXPECT_FALSE(tooBig.invert());
    EXPECT_EQ(tooBig(0, 0), 2.0);
    EXPECT_EQ(tooBig(3, 4), 7.0);

    // Upper bidiagonal 64x64 with 2 on the diagonal, the largest size accepted.
    Matrix largest(64, 64);
    for (int i = 0; i < 64; ++i) {
        largest(i, i) = 2.0;
        if (i + 1 < 64) largest(i, i + 1) = 1.0;
    }
    Matrix inv = largest;
    EXPECT_TRUE(inv.invert());
    expectIdentity(Matrix::multiply(inv, largest), 1e-9);

    Matrix notSquare(2, 3);
    EXPECT_FALSE(notSquare.invert());
}

TEST(Matrix, SvdReconstructs) {
    const Matrix a = make(4, 3, {2, 0, 1, 1, 3, 0, 0, 1, 4, 1, 1, 1});
    Matrix u, w, v;
    // u is 4x3, w carries the three non-negative singular values on its diagonal and v has 3 rows;
    // U * W * V^T must give back a within 1e-4 and U's columns must be orthonormal.
    ASSERT_TRUE(a.svd(u, w, v));
    ASSERT_EQ(u.rowCount(), 4);
    ASSERT_EQ(u.columnCount(), 3);
    ASSERT_EQ(w.rowCount(), 3);
    ASSERT_EQ(v.rowCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_GE(w(i, i), 0.0);
    Matrix vt = v;
    vt.transpose();
    Matrix back = Matrix::multiply(Matrix::multiply(u, w), vt);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(back(i, j), a(i, j), 1e-4);
    Matrix ut = u;
    ut.transpose();
    expectIdentity(Matrix::multiply(ut, u), 1e-5);

    // Rank-deficient input still decomposes, with one zero singular value.
    const Matrix r = make(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1});
    ASSERT_TRUE(r.svd(u, w, v));
    int zeros = 0;
    for (int i = 0; i < 3; ++i) zeros += std::fabs(w(i, i)) < 1e-4;
    EXPECT_EQ(zeros, 1);
}

TEST(Matrix, ElementwiseHelpers) {
    Matrix a = make(2, 2, {1, 2, 3, 4});
    Matrix b = make(2, 2, {2, 2, 2, 2});
    // a becomes {3, 4, 5, 6}, then times b {6, 8, 10, 12}, halved {3, 4, 5, 6}, plus 1 {4, 5, 6,
    // 7}.
    a += b;
    a.multiplyElements(b);
    EXPECT_EQ(a(1, 1), 12.0);
    a *= 0.5;
    a += 1.0;
    EXPECT_EQ(a(0, 0), 4.0);
    double row[2] = {0, 0};
    // copyRow returns the count copied: 2 for row 1, 0 for the absent row 5.
    EXPECT_EQ(a.copyRow(1, row), 2);
    EXPECT_EQ(row[1], 7.0);
    EXPECT_EQ(a.copyRow(5, row), 0);
    Matrix c(3, 2);
    // Unequal extents, 2x2 against 3x2, make -= throw an int.
    EXPECT_THROW(a -= c, int);
}

}  // namespace
