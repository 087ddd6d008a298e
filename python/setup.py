# SPDX-License-Identifier: MIT
# The extension fenwold._core: src/core.cpp and the library's sources,
# copied from the repository (src/ and include/, the folders of
# libfenwold.a) into _library/ by packaging/copy_library_sources.sh, the
# same script the R package uses.  Outside the repository (an unpacked
# source archive) the copy in _library/ is used as it is.  The version is
# the project's, from CMakeLists.txt.
import glob
import os
import re
import subprocess
import sys

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
COPY = os.path.join(ROOT, "packaging", "copy_library_sources.sh")
LIBRARY = "_library"

os.chdir(HERE)
if os.path.exists(COPY):
    subprocess.run(["sh", COPY, LIBRARY], check=True)
elif not os.path.isdir(os.path.join(LIBRARY, "src")):
    sys.exit("setup.py: neither %s nor a copy of the library in %s/" % (COPY, LIBRARY))

version = "0"
cmake = os.path.join(ROOT, "CMakeLists.txt")
if os.path.exists(cmake):
    with open(cmake, encoding="utf-8") as f:
        match = re.search(r"^project\(fenwold VERSION ([0-9.]+)", f.read(), re.M)
    if match:
        version = match.group(1)

sources = ["src/core.cpp"] + sorted(glob.glob(os.path.join(LIBRARY, "src", "*", "*.cpp")))
include_dirs = [os.path.join(LIBRARY, "include"), os.path.join(LIBRARY, "src")]
# Eigen (Debian libeigen3-dev), for the library's smoothing.
if os.path.isdir("/usr/include/eigen3"):
    include_dirs.append("/usr/include/eigen3")

# OpenBLAS (Debian libopenblas-dev), for the asymptotic covariance core's
# products: found through its pkg-config file, else by its name alone.
blas_library_dirs = []
try:
    blas_flags = subprocess.run(["pkg-config", "--libs-only-L", "openblas"], check=True,
                                capture_output=True, text=True).stdout.split()
    blas_library_dirs = [flag[2:] for flag in blas_flags if flag.startswith("-L")]
except (OSError, subprocess.CalledProcessError):
    pass

extension = Pybind11Extension(
    "fenwold._core",
    sources,
    include_dirs=include_dirs,
    cxx_std=17,
    # As in the library's own build: no contraction or reordering of
    # floating-point operations, so the numbers are the command line's.
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math", "-O2"],
    libraries=["openblas"],
    library_dirs=blas_library_dirs,
    runtime_library_dirs=blas_library_dirs,
    extra_link_args=["-pthread"],
)

# The library's files compile in parallel (NPY_NUM_BUILD_JOBS, else all
# processors).
ParallelCompile("NPY_NUM_BUILD_JOBS").install()

setup(version=version, ext_modules=[extension], cmdclass={"build_ext": build_ext})
