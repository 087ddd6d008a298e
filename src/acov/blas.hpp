// SPDX-License-Identifier: MIT
// The BLAS routine the asymptotic covariance core multiplies with, and
// OpenBLAS's thread setting, declared here by their Fortran and C ABIs
// (the same in every BLAS since the reference implementation), so that no
// BLAS header is needed to build and any BLAS links: OpenBLAS (Debian's
// libopenblas-dev, whose kernels are chosen at run time for the processor:
// AVX2 or AVX-512 where the program itself is built for baseline x86-64),
// the reference BLAS, or the one R is linked with.
//
// The thread setting is weak: with a BLAS that has none it is null, and the
// products run on the calling threads as they are.  With OpenBLAS the core
// sets it to 1 while its own threads multiply (each a part of the matrix,
// so that the parts do not contend for OpenBLAS's thread pool) and puts the
// caller's value back after.
#ifndef FENWOLD_ACOV_BLAS_HPP
#define FENWOLD_ACOV_BLAS_HPP

#include <cstddef>

extern "C" {
// C = alpha op(A) op(B) + beta C, column-major; the two trailing lengths
// are those of the character arguments, which gfortran passes.
void dgemm_(const char* transposeA, const char* transposeB, const int* m, const int* n,
            const int* k, const double* alpha, const double* a, const int* lda, const double* b,
            const int* ldb, const double* beta, double* c, const int* ldc, std::size_t,
            std::size_t);
int openblas_get_num_threads(void) __attribute__((weak));
void openblas_set_num_threads(int threads) __attribute__((weak));
}

#endif
