// 1-based tables in the form the decomposition routine works on, their
// allocators, and the single-precision singular value decomposition.
//
// A vector with index range [nl, nh] is a block of nh-nl+2 elements addressed
// so that index nl is the second element. A matrix with rows [nrl, nrh] and
// columns [ncl, nch] is a row table of nrh-nrl+2 pointers (addressed from nrl
// the same way) into one block of (nrh-nrl+1)*(nch-ncl+1)+1 elements, row
// after row. Each allocator has a release that frees exactly what it made.
//
// A failed allocation reports through numericFailure() and answers null; the
// caller gives up the operation (nothing ends the program).
#pragma once

#include <cstdint>

// Writes the failure to the standard error stream. Does not end the program.
void numericFailure(const char* message);

float* vect(long nl, long nh);
int32_t* ivect(long nl, long nh);
unsigned char* cvect(long nl, long nh);
int32_t* lvect(long nl, long nh);
double* dvect(long nl, long nh);
void free_vect(float* v, long nl, long nh);
void free_ivect(int32_t* v, long nl, long nh);
void free_cvect(unsigned char* v, long nl, long nh);
void free_lvect(int32_t* v, long nl, long nh);
void free_dvect(double* v, long nl, long nh);

float** matrix(long nrl, long nrh, long ncl, long nch);
double** dmatrix(long nrl, long nrh, long ncl, long nch);
int32_t** imatrix(long nrl, long nrh, long ncl, long nch);
void free_matrix(float** m, long nrl, long nrh, long ncl, long nch);
void free_dmatrix(double** m, long nrl, long nrh, long ncl, long nch);
void free_imatrix(int32_t** m, long nrl, long nrh, long ncl, long nch);

// A row table addressing rows [oldrl, oldrh] and columns from oldcl of an
// existing table as rows from newrl and columns from newcl.
float** submatrix(float** a, long oldrl, long oldrh, long oldcl, long newrl, long newcl);
void free_submatrix(float** b, long nrl, long nrh, long ncl, long nch);
// A row table over an existing block of (nrh-nrl+1)*(nch-ncl+1) floats.
float** convert_matrix(float* a, long nrl, long nrh, long ncl, long nch);
void free_convert_matrix(float** b, long nrl, long nrh, long ncl, long nch);

float*** f3tensor(long nrl, long nrh, long ncl, long nch, long ndl, long ndh);
void free_f3tensor(float*** t, long nrl, long nrh, long ncl, long nch, long ndl, long ndh);

// sqrt(a*a + b*b) without overflowing the squares.
float hypot2(float a, float b);

// Decomposes the 1-based m x n table a into U * diag(w) * V^T: a is replaced
// by U, w[1..n] receives the singular values (non-negative, unsorted) and
// v[1..n][1..n] the matrix V. False when a value has not converged after 30
// iterations or working memory is short.
bool svdDecompose(float** a, int m, int n, float* w, float** v);
