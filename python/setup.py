# SPDX-License-Identifier: MIT
# The extension fenwold._core: src/core.cpp and the library's sources,
# copied from the repository (src/ and include/, the folders of
# libfenwold.a, and the flags file cmake/compiler_flags.txt) into _library/
# by packaging/copy_library_sources.sh, the same script the R package uses.
# Outside the repository (an unpacked source archive) the copy in _library/
# is used as it is.  The version is the project's, from CMakeLists.txt.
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


def project_flags(*names):
    """The flags of the NAME = FLAGS lines of the project's flags file
    (cmake/compiler_flags.txt, copied into _library/), in the order asked."""
    path = os.path.join(LIBRARY, "compiler_flags.txt")
    lines = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            match = re.match(r"^([A-Z_]+)\s*=\s*(.*)$", line)
            if match:
                lines[match.group(1)] = match.group(2).split()
    missing = [name for name in names if name not in lines]
    if missing:
        sys.exit("setup.py: %s has no %s line" % (path, " or ".join(missing)))
    return [flag for name in names for flag in lines[name]]


def eigen_flags():
    """Eigen's headers as a system folder (its warnings not shown), found by
    pkg-config eigen3 (Debian libeigen3-dev), or from EIGEN3_INCLUDE_DIR."""
    folder = os.environ.get("EIGEN3_INCLUDE_DIR")
    if not folder:
        try:
            found = subprocess.run(["pkg-config", "--cflags-only-I", "eigen3"],
                                   check=True, capture_output=True, text=True)
        except (OSError, subprocess.CalledProcessError):
            sys.exit("setup.py: Eigen 3.3 or newer was not found by pkg-config eigen3 "
                     "(Debian/Ubuntu: apt-get install libeigen3-dev pkg-config), and "
                     "EIGEN3_INCLUDE_DIR is not set; the library's smoothing needs it")
        folders = [flag[2:] for flag in found.stdout.split() if flag.startswith("-I")]
        if not folders:
            sys.exit("setup.py: pkg-config eigen3 gives no include folder")
        folder = folders[0]
    if not os.path.isdir(os.path.join(folder, "Eigen")):
        sys.exit("setup.py: %s holds no Eigen/ folder" % folder)
    return ["-isystem", folder]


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
    # The flags of every build of the library (no contraction or reordering
    # of floating-point operations, so the numbers are the command line's;
    # its optimisation level and defines), after Python's own.
    extra_compile_args=project_flags("FLOATING_POINT", "OPTIMISATION", "DEFINES") + eigen_flags(),
    libraries=["openblas"],
    library_dirs=blas_library_dirs,
    runtime_library_dirs=blas_library_dirs,
    extra_link_args=["-pthread"],
)

# The library's files compile in parallel (NPY_NUM_BUILD_JOBS, else all
# processors).
ParallelCompile("NPY_NUM_BUILD_JOBS").install()

setup(version=version, ext_modules=[extension], cmdclass={"build_ext": build_ext})
