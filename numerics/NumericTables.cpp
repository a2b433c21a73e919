/*
 * Allocates index-shifted vectors, matrices and three-level tensors whose pointers are offset so
 * callers can index them from any lower bound. It releases them by undoing the same offsets, and
 * it runs a single-precision singular value decomposition on such 1-based tables. Every allocator
 * sizes its ranges through spanWithSpare, which adds one spare element and rejects malformed or
 * oversized ranges. Any failure prints through numericFailure and returns null instead of ending
 * the program. Matrices and tensors keep all elements in one block, row after row, with pointer
 * tables pointing into it, so each release needs the lower bounds given to the allocator.
 * svdDecompose takes its working superdiagonal from vect and frees it on both of its returns that
 * follow that allocation.
 */
#include "numerics/NumericTables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Prints a fixed header line, then the message (nothing when it is null) and a newline; the caller
// decides how to go on.
void numericFailure(const char* message) {
    std::fputs("Numerical Recipes run-time error...\n", stderr);
    std::fputs(message ? message : "", stderr);
    std::fputs("\n", stderr);
}

namespace {

// Number of elements in [lo, hi] plus the one spare element, or 0 when the
// range is malformed or too large to address.
size_t spanWithSpare(long lo, long hi) {
    // An empty range (hi == lo - 1) still yields 1, the spare alone; anything lower is malformed
    // and gives 0. Example: [1, 5] gives 6, five elements and the spare.
    if (hi < lo - 1) return 0;
    const unsigned long long span = static_cast<unsigned long long>(hi - lo) + 2ULL;
    if (span > (std::numeric_limits<size_t>::max() >> 4)) return 0;
    return static_cast<size_t>(span);
}

template <typename T>
T* allocVector(long nl, long nh, const char* failure) {
    const size_t count = spanWithSpare(nl, nh);
    // calloc zero-fills the block; a zero count from a rejected range skips the call, so the same
    // failure path reports it.
    T* block = count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr;
    if (!block) {
        numericFailure(failure);
        return nullptr;
    }
    // Shifts the pointer so v[nl] lands on block[1] and block[0] is the spare; nl 1 returns block
    // itself, nl 0 returns block + 1.
    return block + 1 - nl;
}

template <typename T>
void freeVector(T* v, long nl) {
    // Undoes allocVector's shift, so nl must be the lower bound given at allocation.
    if (v) std::free(v + nl - 1);
}

template <typename T>
T** allocMatrix(long nrl, long nrh, long ncl, long nch) {
    // rowSlots is nrow + 1 pointers for the row table; colSpan - 1 is the column count.
    const size_t rowSlots = spanWithSpare(nrl, nrh);
    const size_t colSpan = spanWithSpare(ncl, nch);
    if (!rowSlots || !colSpan) {
        numericFailure("allocation failure 1 in matrix()");
        return nullptr;
    }
    const size_t nrow = rowSlots - 1, ncol = colSpan - 1;
    T** m = static_cast<T**>(std::calloc(rowSlots, sizeof(T*)));
    if (!m) {
        numericFailure("allocation failure 1 in matrix()");
        return nullptr;
    }
    // Checks nrow * ncol against a sixteenth of size_t's range by division before multiplying, so
    // the product cannot wrap; the row table is freed first since nothing else holds it yet.
    if (ncol != 0 && nrow > (std::numeric_limits<size_t>::max() >> 4) / ncol) {
        std::free(m);
        numericFailure("allocation failure 2 in matrix()");
        return nullptr;
    }
    // One zero-filled block for all rows plus the spare.
    T* block = static_cast<T*>(std::calloc(nrow * ncol + 1, sizeof(T)));
    if (!block) {
        std::free(m);
        numericFailure("allocation failure 2 in matrix()");
        return nullptr;
    }
    // Shifts both levels as allocVector does: m[nrl][ncl] is block[1], and each following row
    // starts ncol elements later. dmatrix(0, 2, 1, 3) puts m[0][3] at block[3] and m[1][1] right
    // after it at block[4].
    m = m + 1 - nrl;
    m[nrl] = block + 1 - ncl;
    for (long i = nrl + 1; i <= nrh; ++i) m[i] = m[i - 1] + ncol;
    return m;
}

template <typename T>
void freeMatrix(T** m, long nrl, long ncl) {
    if (!m) return;
    // Frees the element block through the first row pointer, then the row table; both need the
    // allocation's nrl and ncl.
    std::free(m[nrl] + ncl - 1);
    std::free(m + nrl - 1);
}

}  // namespace

float* vect(long nl, long nh) { return allocVector<float>(nl, nh, "allocation failure in vect()"); }
int32_t* ivect(long nl, long nh) { return allocVector<int32_t>(nl, nh, "allocation failure in ivect()"); }
unsigned char* cvect(long nl, long nh) { return allocVector<unsigned char>(nl, nh, "allocation failure in cvect()"); }
int32_t* lvect(long nl, long nh) { return allocVector<int32_t>(nl, nh, "allocation failure in lvect()"); }
double* dvect(long nl, long nh) { return allocVector<double>(nl, nh, "allocation failure in dvect()"); }
void free_vect(float* v, long nl, long) { freeVector(v, nl); }
void free_ivect(int32_t* v, long nl, long) { freeVector(v, nl); }
void free_cvect(unsigned char* v, long nl, long) { freeVector(v, nl); }
void free_lvect(int32_t* v, long nl, long) { freeVector(v, nl); }
void free_dvect(double* v, long nl, long) { freeVector(v, nl); }

float** matrix(long nrl, long nrh, long ncl, long nch) { return allocMatrix<float>(nrl, nrh, ncl, nch); }
double** dmatrix(long nrl, long nrh, long ncl, long nch) { return allocMatrix<double>(nrl, nrh, ncl, nch); }
int32_t** imatrix(long nrl, long nrh, long ncl, long nch) { return allocMatrix<int32_t>(nrl, nrh, ncl, nch); }
void free_matrix(float** m, long nrl, long, long ncl, long) { freeMatrix(m, nrl, ncl); }
void free_dmatrix(double** m, long nrl, long, long ncl, long) { freeMatrix(m, nrl, ncl); }
void free_imatrix(int32_t** m, long nrl, long, long ncl, long) { freeMatrix(m, nrl, ncl); }

// Builds only a new row table whose rows still point into a's storage, so a must outlive the
// result and free_submatrix releases just the table. A null a gives zero slots and reports
// failure.
float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long newrl, long newcl) {
    const size_t slots = a ? spanWithSpare(oldrl, oldrh) : 0;
    float** m = slots ? static_cast<float**>(std::calloc(slots, sizeof(float*))) : nullptr;
    if (!m) {
        numericFailure("allocation failure in submatrix()");
        return nullptr;
    }
    m = m + 1 - newrl;
    // Subtracting shift makes m[j][newcl] the element a[i][oldcl]; with oldcl 2 and newcl 1, shift
    // is -1 and m[2][2] is a[2][3].
    const long shift = newcl - oldcl;
    for (long i = oldrl, j = newrl; i <= oldrh; ++i, ++j) m[j] = a[i] - shift;
    return m;
}

void free_submatrix(float** b, long nrl, long, long, long) {
    if (b) std::free(b + nrl - 1);
}

float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch) {
    const size_t slots = a ? spanWithSpare(nrl, nrh) : 0;
    const size_t colSpan = spanWithSpare(ncl, nch);
    float** m = slots && colSpan ? static_cast<float**>(std::calloc(slots, sizeof(float*))) : nullptr;
    if (!m) {
        numericFailure("allocation failure in convert_matrix()");
        return nullptr;
    }
    const long ncol = static_cast<long>(colSpan - 1);
    m = m + 1 - nrl;
    // The caller's block has no spare element: m[nrl][ncl] is a[0]. With rows 1..2 and columns
    // 1..3, m[2] starts at a + 2, so m[2][1] is a[3]. Only the table is freed by
    // free_convert_matrix.
    m[nrl] = a - ncl;
    // Runs slots - 2 times, once for each row after the first.
    for (long i = 1, j = nrl + 1; i < static_cast<long>(slots - 1); ++i, ++j) m[j] = m[j - 1] + ncol;
    return m;
}

void free_convert_matrix(float** b, long nrl, long, long, long) {
    if (b) std::free(b + nrl - 1);
}

float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh) {
    const size_t rowSlots = spanWithSpare(nrl, nrh);
    const size_t colSlots = spanWithSpare(ncl, nch);
    const size_t depSlots = spanWithSpare(ndl, ndh);
    // A rejected range leaves its count at 0 and prevents the first allocation, so the failure is
    // reported as failure 1.
    const size_t nrow = rowSlots ? rowSlots - 1 : 0, ncol = colSlots ? colSlots - 1 : 0,
                 ndep = depSlots ? depSlots - 1 : 0;
    float*** t = rowSlots && colSlots && depSlots ? static_cast<float***>(std::calloc(rowSlots, sizeof(float**)))
                                                  : nullptr;
    if (!t) {
        numericFailure("allocation failure 1 in f3tensor()");
        return nullptr;
    }
    // Each product is checked against a sixty-fourth of size_t's range by division before it is
    // formed, so neither nrow * ncol nor its product with ndep wraps; on failure the earlier
    // tables are freed in reverse.
    const size_t limit = std::numeric_limits<size_t>::max() >> 6;
    float** rows = nullptr;
    if (ncol == 0 || nrow <= limit / ncol) rows = static_cast<float**>(std::calloc(nrow * ncol + 1, sizeof(float*)));
    if (!rows) {
        std::free(t);
        numericFailure("allocation failure 2 in f3tensor()");
        return nullptr;
    }
    float* block = nullptr;
    if (ndep == 0 || nrow * ncol <= limit / ndep)
        block = static_cast<float*>(std::calloc(nrow * ncol * ndep + 1, sizeof(float)));
    if (!block) {
        std::free(rows);
        std::free(t);
        numericFailure("allocation failure 3 in f3tensor()");
        return nullptr;
    }
    // All three levels use the same lower-bound shift. In row nrl the column pointers step by ndep
    // floats; each later row's pointer table starts ncol pointers on and its first column ncol *
    // ndep floats on. For rows 1..2, columns 1..3 and depth 1..4, t[1][3][4] is block[12] and
    // t[2][1][1] is block[13].
    t = t + 1 - nrl;
    t[nrl] = rows + 1 - ncl;
    t[nrl][ncl] = block + 1 - ndl;
    for (long j = ncl + 1; j <= nch; ++j) t[nrl][j] = t[nrl][j - 1] + ndep;
    for (long i = nrl + 1; i <= nrh; ++i) {
        t[i] = t[i - 1] + ncol;
        t[i][ncl] = t[i - 1][ncl] + ncol * ndep;
        for (long j = ncl + 1; j <= nch; ++j) t[i][j] = t[i][j - 1] + ndep;
    }
    return t;
}

void free_f3tensor(float*** t, long nrl, long, long ncl, long, long ndl, long) {
    if (!t) return;
    // Frees the float block, then the column pointer table, then the row table, each through the
    // lower bounds f3tensor was given.
    std::free(t[nrl][ncl] + ndl - 1);
    std::free(t[nrl] + ncl - 1);
    std::free(t + nrl - 1);
}

// Divides the smaller magnitude by the larger, so only a ratio of at most 1 is squared: (3e30,
// 4e30) gives r = 0.75 and 4e30 * 1.25 = 5e30. Two zeros return 0 without dividing.
float hypot2(float a, float b) {
    const float absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) {
        const float r = absb / absa;
        return absa * std::sqrt(1.0f + r * r);
    }
    if (absb > 0.0f) {
        const float r = absa / absb;
        return absb * std::sqrt(1.0f + r * r);
    }
    return 0.0f;
}

namespace {
// A zero sign, -0 included, counts as positive.
inline float withSignOf(float magnitude, float sign) { return sign >= 0.0f ? std::fabs(magnitude) : -std::fabs(magnitude); }
}  // namespace

// Indexes a over rows 1..m and columns 1..n, w over 1..n and v over 1..n by 1..n; rv1 holds the
// superdiagonal of the bidiagonal form. On the 30-iteration failure, a, w and v are left holding
// partial results.
bool svdDecompose(float** a, int m, int n, float* w, float** v) {
    if (!a || !w || !v || m < 1 || n < 1) return false;
    float* rv1 = vect(1, n);
    if (!rv1) return false;

    // Householder reduction to bidiagonal form.
    float g = 0.0f, scale = 0.0f, anorm = 0.0f, s = 0.0f, f = 0.0f, h = 0.0f;
    int l = 1;
    // Each pass reflects column i below the diagonal, then row i right of the superdiagonal.
    // Dividing by scale, the sum of the magnitudes involved, keeps the squares in range, and the
    // entries are multiplied back afterwards.
    for (int i = 1; i <= n; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = s = scale = 0.0f;
        if (i <= m) {
            for (int k = i; k <= m; ++k) scale += std::fabs(a[k][i]);
            if (scale != 0.0f) {
                for (int k = i; k <= m; ++k) {
                    a[k][i] /= scale;
                    s += a[k][i] * a[k][i];
                }
                f = a[i][i];
                // g takes the sign opposite to f, so f - g adds magnitudes instead of cancelling;
                // h = f * g - s then divides each projection.
                g = -withSignOf(std::sqrt(s), f);
                h = f * g - s;
                a[i][i] = f - g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0f;
                    for (int k = i; k <= m; ++k) s += a[k][i] * a[k][j];
                    f = s / h;
                    for (int k = i; k <= m; ++k) a[k][j] += f * a[k][i];
                }
                for (int k = i; k <= m; ++k) a[k][i] *= scale;
            }
        }
        // The column reflection yields the diagonal entry here; the row reflection's g becomes
        // rv1[i + 1] at the start of the next pass.
        w[i] = scale * g;
        g = s = scale = 0.0f;
        if (i <= m && i != n) {
            for (int k = l; k <= n; ++k) scale += std::fabs(a[i][k]);
            if (scale != 0.0f) {
                for (int k = l; k <= n; ++k) {
                    a[i][k] /= scale;
                    s += a[i][k] * a[i][k];
                }
                f = a[i][l];
                g = -withSignOf(std::sqrt(s), f);
                h = f * g - s;
                a[i][l] = f - g;
                // rv1[l..n] briefly holds the row's reflection vector divided by h; each entry
                // rv1[k] is overwritten when pass k begins.
                for (int k = l; k <= n; ++k) rv1[k] = a[i][k] / h;
                for (int j = l; j <= m; ++j) {
                    s = 0.0f;
                    for (int k = l; k <= n; ++k) s += a[j][k] * a[i][k];
                    for (int k = l; k <= n; ++k) a[j][k] += s * rv1[k];
                }
                for (int k = l; k <= n; ++k) a[i][k] *= scale;
            }
        }
        // anorm, the largest |w[i]| + |rv1[i]|, is the reference size for later deciding that an
        // entry is negligible.
        const float span = std::fabs(w[i]) + std::fabs(rv1[i]);
        if (span > anorm) anorm = span;
    }

    // Accumulation of the right-hand transformations.
    for (int i = n; i >= 1; --i) {
        // Builds V from the last column back; g enters each pass as rv1[i + 1] and l as i + 1.
        if (i < n) {
            if (g != 0.0f) {
                // Divides by a[i][l] and by g in turn, so their product is never formed.
                for (int j = l; j <= n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0f;
                    for (int k = l; k <= n; ++k) s += a[i][k] * v[k][j];
                    for (int k = l; k <= n; ++k) v[k][j] += s * v[k][i];
                }
            }
            for (int j = l; j <= n; ++j) v[i][j] = v[j][i] = 0.0f;
        }
        v[i][i] = 1.0f;
        g = rv1[i];
        l = i;
    }

    // Accumulation of the left-hand transformations.
    for (int i = m < n ? m : n; i >= 1; --i) {
        // U is built in place in a from column min(m, n) back, overwriting the stored reflection
        // vectors; a zero w[i] turns column i from row i down into a unit vector.
        l = i + 1;
        g = w[i];
        for (int j = l; j <= n; ++j) a[i][j] = 0.0f;
        if (g != 0.0f) {
            g = 1.0f / g;
            for (int j = l; j <= n; ++j) {
                s = 0.0f;
                for (int k = l; k <= m; ++k) s += a[k][i] * a[k][j];
                f = (s / a[i][i]) * g;
                for (int k = i; k <= m; ++k) a[k][j] += f * a[k][i];
            }
            for (int j = i; j <= m; ++j) a[j][i] *= g;
        } else {
            for (int j = i; j <= m; ++j) a[j][i] = 0.0f;
        }
        a[i][i] += 1.0f;
    }

    // Diagonalisation of the bidiagonal form by implicit-shift QR steps.
    for (int k = n; k >= 1; --k) {
        // Up to 30 implicit-shift QR sweeps per singular value k, working from the last one
        // upward; running out frees rv1 and returns false.
        for (int its = 1; its <= 30; ++its) {
            bool split = true;
            int nm = 0;
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                // An entry counts as zero when adding it to anorm leaves anorm unchanged, and the
                // cast rounds that sum to float first. A negligible rv1[l] splits the matrix at l;
                // a negligible w[nm] instead needs rv1[l] cancelled below.
                if (static_cast<float>(std::fabs(rv1[l]) + anorm) == anorm) {
                    split = false;
                    break;
                }
                // rv1[1] is always 0, so nm >= 1 here.
                if (static_cast<float>(std::fabs(w[nm]) + anorm) == anorm) break;
            }
            // Givens rotations chase rv1[l..k] to zero, rotating columns nm and i of U to match.
            if (split) {
                float c = 0.0f;
                s = 1.0f;
                for (int i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (static_cast<float>(std::fabs(f) + anorm) == anorm) break;
                    g = w[i];
                    h = hypot2(f, g);
                    w[i] = h;
                    h = 1.0f / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 1; j <= m; ++j) {
                        const float y = a[j][nm], z = a[j][i];
                        a[j][nm] = y * c + z * s;
                        a[j][i] = z * c - y * s;
                    }
                }
            }
            float z = w[k];
            // l == k means value k is separated and has converged; a negative one is made positive
            // by also negating column k of V, which leaves the product unchanged.
            if (l == k) {
                if (z < 0.0f) {
                    w[k] = -z;
                    for (int j = 1; j <= n; ++j) v[j][k] = -v[j][k];
                }
                break;
            }
            if (its == 30) {
                free_vect(rv1, 1, n);
                return false;
            }
            // The shift comes from the trailing 2x2 block built from w[k - 1], w[k], rv1[k - 1]
            // and rv1[k]; f then starts the chase at row l.
            float x = w[l];
            nm = k - 1;
            float y = w[nm];
            g = rv1[nm];
            h = rv1[k];
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0f * h * y);
            g = hypot2(f, 1.0f);
            f = ((x - z) * (x + z) + h * ((y / (f + withSignOf(g, f))) - h)) / x;
            float c = 1.0f;
            s = 1.0f;
            // Each step rotates columns j and i = j + 1, first of V and then of U, pushing the
            // bulge down one place; rv1[j] and w[j] receive the rotated values.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = hypot2(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 1; jj <= n; ++jj) {
                    const float vx = v[jj][j], vz = v[jj][i];
                    v[jj][j] = vx * c + vz * s;
                    v[jj][i] = vz * c - vx * s;
                }
                z = hypot2(f, h);
                w[j] = z;
                // With z zero any rotation serves, so the c and s of the right-hand rotation are
                // kept.
                if (z != 0.0f) {
                    z = 1.0f / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 1; jj <= m; ++jj) {
                    const float ay = a[jj][j], az = a[jj][i];
                    a[jj][j] = ay * c + az * s;
                    a[jj][i] = az * c - ay * s;
                }
            }
            // After the sweep rv1[l] is zero, the chased value is in rv1[k] and the new bottom
            // diagonal entry is in w[k].
            rv1[l] = 0.0f;
            rv1[k] = f;
            w[k] = x;
        }
    }
    free_vect(rv1, 1, n);
    return true;
}
