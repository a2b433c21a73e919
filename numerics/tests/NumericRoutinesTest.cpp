/*
 * Exercises LinearTable's segment lookup, interpolation, extrapolation and point editing. It also
 * checks the regression, summing and guarded arithmetic helpers with their fallback values, then
 * the table allocators' offset addressing, contiguity and failure reports, and hypot2's overflow
 * handling.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "numerics/LinearTable.h"
#include "numerics/NumericRoutines.h"
#include "numerics/NumericTables.h"

namespace {

TEST(LinearTable, InterpolatesAndExtrapolates) {
    LinearTable t;
    // An empty table evaluates to 0.
    EXPECT_EQ(t.valueAt(5), 0.0);
    t.knots = {10, 20};
    t.values = {1, 3};
    // Below the first knot gives -1, the first knot opens segment 0, and past the last knot stays
    // on the last segment, 1.
    EXPECT_EQ(t.findSegment(9.9f), -1);
    EXPECT_EQ(t.findSegment(10), 0);
    EXPECT_EQ(t.findSegment(25), 1);
    // 15 is halfway from 10 to 20, so 1 + 0.5 * (3 - 1) = 2; the slope 0.2 continues outside,
    // giving 1 + 20 * 0.2 = 5 at 30 and 1 - 10 * 0.2 = -1 at 0.
    EXPECT_DOUBLE_EQ(t.valueAt(15), 2.0);
    EXPECT_DOUBLE_EQ(t.valueAt(30), 5.0);
    EXPECT_DOUBLE_EQ(t.valueAt(0), -1.0);

    // With true the new knot takes the interpolated value 2; with false the value is set through
    // the returned reference.
    t.pointAt(15, true);
    ASSERT_EQ(t.knots.size(), 3u);
    EXPECT_EQ(t.knots[1], 15.0f);
    EXPECT_EQ(t.values[1], 2.0f);
    t.pointAt(25, false) = 9;
    EXPECT_EQ(t.knots[3], 25.0f);
    EXPECT_EQ(t.values[3], 9.0f);
    // Knots stay sorted, so 5 goes to the front.
    t.pointAt(5, false);
    EXPECT_EQ(t.knots.front(), 5.0f);
    EXPECT_TRUE(t.removePoint(15));
    EXPECT_FALSE(t.removePoint(15));

    LinearTable one;
    // A single point gives its value everywhere, below and above.
    one.pointAt(40, false) = 7;
    EXPECT_EQ(one.valueAt(-100), 7.0);
    EXPECT_EQ(one.valueAt(100), 7.0);
}

TEST(NumericRoutines, Regressions) {
    std::unique_ptr<int32_t[]> x(indexVector(4));
    ASSERT_TRUE(x);
    EXPECT_EQ(x[3], 4);
    // Fits y = 2x + 1 exactly for x = 1..4, so slope 2, intercept 1 and R squared 1.
    const double line[4] = {3, 5, 7, 9};  // 2x + 1
    EXPECT_DOUBLE_EQ(slopeOf(x.get(), line, 4), 2.0);
    EXPECT_DOUBLE_EQ(interceptOf(x.get(), line, 2.0, 4), 1.0);
    EXPECT_DOUBLE_EQ(rSquaredOf(x.get(), line, 4), 1.0);
    const double flat[4] = {2, 2, 2, 2};
    // Constant y has no variance, so R squared is reported as 0; a single point gives slope 0.
    EXPECT_EQ(rSquaredOf(x.get(), flat, 4), 0.0);
    EXPECT_EQ(slopeOf(x.get(), line, 1), 0.0);
    // Null input or a zero count gives the kNoRegression marker rather than a number.
    EXPECT_EQ(slopeOf(nullptr, line, 4), kNoRegression);
    EXPECT_EQ(interceptOf(x.get(), line, 1.0, 0), kNoRegression);
    EXPECT_EQ(rSquaredOf(x.get(), nullptr, 4), kNoRegression);

    // A zero length allocates nothing and returns null.
    EXPECT_EQ(indexVector(0), nullptr);
    EXPECT_EQ(zeroVector(0), nullptr);
    std::unique_ptr<double[]> z(zeroVector(3));
    EXPECT_EQ(sumOf(z.get(), 3), 0.0);
    // 3 + 5 + 7 + 9 = 24; a null vector sums to 0.
    EXPECT_EQ(sumOf(line, 4), 24.0);
    EXPECT_EQ(sumOf(nullptr, 4), 0.0);
}

TEST(NumericRoutines, Arithmetic) {
    // A zero divisor yields 0 instead of infinity or NaN.
    EXPECT_EQ(safeDivide(0, 0), 0.0);
    EXPECT_EQ(safeDivide(1, 0), 0.0);
    EXPECT_EQ(safeDivide(1, 4), 0.25);
    // 0.00005 gives -4 rather than its logarithm of about -4.3.
    EXPECT_EQ(safeLog10(0.00005), -4.0);
    EXPECT_DOUBLE_EQ(safeLog10(100), 2.0);
    EXPECT_DOUBLE_EQ(powerOf(10.0, 3), 1000.0);
    EXPECT_DOUBLE_EQ(powerOf(2.0, 10), 1024.0);
    EXPECT_EQ(absOf(-2), 2.0);
    EXPECT_EQ(squareOf(-3), 9.0);
}

TEST(NumericTables, OneBasedAddressing) {
    // vect(1, 5) makes indices 1 to 5 valid, as the loop uses them.
    float* v = vect(1, 5);
    ASSERT_NE(v, nullptr);
    for (int i = 1; i <= 5; ++i) v[i] = float(i);
    EXPECT_EQ(v[5], 5.0f);
    free_vect(v, 1, 5);

    double** m = dmatrix(0, 2, 1, 3);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) m[i][j] = i * 10 + j;
    // m[1][1] is 11 and m[0][3] is 3: adjacent elements of one block.
    EXPECT_EQ(m[1][1], m[0][3] + 8);  // rows are contiguous
    free_dmatrix(m, 0, 2, 1, 3);

    float block[6] = {1, 2, 3, 4, 5, 6};
    // Row 2 of a 3-column view starts at block[3], which holds 4.
    float** c = convert_matrix(block, 1, 2, 1, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[2][1], 4.0f);
    // Columns from 2 of c become columns from 1, so s[2][2] is c[2][3] = 6.
    float** s = submatrix(c, 1, 2, 2, 1, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[2][2], 6.0f);
    // The submatrix table is freed before the table it borrows rows from.
    free_submatrix(s, 1, 2, 1, 2);
    free_convert_matrix(c, 1, 2, 1, 3);

    float*** t = f3tensor(1, 2, 1, 3, 1, 4);
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j)
            for (int k = 1; k <= 4; ++k) t[i][j][k] = float(i * 100 + j * 10 + k);
    EXPECT_EQ(t[2][3][4], 234.0f);
    // Depths of one column, then the columns of a row, then the rows follow each other in one
    // block.
    EXPECT_EQ(&t[1][3][4] + 1, &t[2][1][1]);  // one block, row after row
    free_f3tensor(t, 1, 2, 1, 3, 1, 4);
}

TEST(NumericTables, AllocationFailureReturnsToCaller) {
    testing::internal::CaptureStderr();
    // hi 1 is below lo - 1 = 4, so the range is rejected before any allocation.
    EXPECT_EQ(vect(5, 1), nullptr);  // malformed range
    // With a 64-bit size_t, 2^58 columns pass the per-range check, but 16 rows exceed 2^60 / 2^58
    // = 4, so the product check reports failure 2.
    EXPECT_EQ(matrix(1, 16, 1, 1L << 58), nullptr);  // block too large to address
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Numerical Recipes run-time error...\nallocation failure in vect()\n"), std::string::npos);
    EXPECT_NE(err.find("allocation failure 2 in matrix()"), std::string::npos);
}

TEST(NumericTables, HypotDoesNotOverflow) {
    // Squaring 4e30 would overflow float; the ratio method still gives 5e30 for this 3-4-5
    // triangle.
    EXPECT_FLOAT_EQ(hypot2(3e30f, 4e30f), 5e30f);
    EXPECT_FLOAT_EQ(hypot2(0, -2), 2.0f);
    EXPECT_EQ(hypot2(0, 0), 0.0f);
}

}  // namespace
