#!/usr/bin/env python3
"""Times SciPy's sparse solvers on the forward model's system written by cdiConductionBench.

Usage: cdi_scipy_solve.py FOLDER METHOD TOLERANCE
FOLDER holds indptr.bin and indices.bin (int32), data.bin and rhs.bin (float64): the
symmetric matrix in compressed rows and the right-hand side. METHOD is cg (no
preconditioner), cg-jacobi (the diagonal as preconditioner) or spsolve (SuperLU). Prints
one line: wall seconds, CPU seconds, iterations (0 for spsolve), relative residual. Only
the solve is timed, not Python's start or the files' reading.
"""
import sys
import time

import numpy as np
import scipy.sparse
import scipy.sparse.linalg


def main():
    folder, method, tolerance = sys.argv[1], sys.argv[2], float(sys.argv[3])
    indptr = np.fromfile(f"{folder}/indptr.bin", dtype=np.int32)
    indices = np.fromfile(f"{folder}/indices.bin", dtype=np.int32)
    data = np.fromfile(f"{folder}/data.bin", dtype=np.float64)
    rhs = np.fromfile(f"{folder}/rhs.bin", dtype=np.float64)
    n = rhs.size
    a = scipy.sparse.csr_matrix((data, indices, indptr), shape=(n, n))
    iterations = [0]

    def count(_):
        iterations[0] += 1

    wall, cpu = time.perf_counter(), time.process_time()
    if method == "spsolve":
        x = scipy.sparse.linalg.spsolve(a.tocsc(), rhs)
    else:
        preconditioner = None
        if method == "cg-jacobi":
            inverse = 1.0 / a.diagonal()
            preconditioner = scipy.sparse.linalg.LinearOperator((n, n), matvec=lambda r: inverse * r)
        # SciPy 1.10 names the relative tolerance tol (later versions rtol); atol 0 makes the
        # test |r| <= tol |b|, as Eigen's.
        x, info = scipy.sparse.linalg.cg(a, rhs, tol=tolerance, atol=0.0, maxiter=20000, M=preconditioner,
                                         callback=count)
        if info != 0:
            print(f"cdi_scipy_solve: cg did not converge ({info})", file=sys.stderr)
            return 1
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    residual = np.linalg.norm(rhs - a @ x) / np.linalg.norm(rhs)
    print(f"{wall:.6f} {cpu:.6f} {iterations[0]} {residual:.3e}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
