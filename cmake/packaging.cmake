# SPDX-License-Identifier: MIT
# Debian packages with CPack: `make package` (cpack -G DEB in the build
# folder) makes
#   fenwold_VERSION_ARCH.deb         the program and its manual page
#   libfenwold-dev_VERSION_ARCH.deb  the static library, headers, CMake
#                                    package and pkg-config file
#   python3-fenwold_VERSION_ARCH.deb the Python module (when CMake finds
#                                    pybind11's CMake package, Debian's
#                                    pybind11-dev, and Python's headers)
# each with the copyright file and the changelog; the program's and the
# module's dependencies are computed from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fenwold)
set(CPACK_PACKAGE_VENDOR "The Fenwold authors")
set(CPACK_PACKAGE_CONTACT "The Fenwold authors <authors@fenwold.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No package-wide summary: each package's description begins with its own.
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library)

# The Python module: python/src/core.cpp linked with the installed library
# (whose objects are then position-independent), with python/fenwold/ into
# Debian's folder of Python 3 modules.
find_package(Python3 COMPONENTS Interpreter Development.Module)
find_package(pybind11 CONFIG QUIET)
if(Python3_FOUND AND pybind11_FOUND)
  foreach(member ${FENWOLD_ARCHIVE_MEMBERS})
    set_target_properties(fenwold_${member} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endforeach()
  pybind11_add_module(fenwold_python MODULE NO_EXTRAS ${CMAKE_SOURCE_DIR}/python/src/core.cpp)
  target_link_libraries(fenwold_python PRIVATE Fenwold::fenwold)
  set_target_properties(fenwold_python PROPERTIES OUTPUT_NAME _core)
  add_dependencies(fenwold_installed fenwold_python)
  set(module_folder lib/python3/dist-packages/fenwold)
  install(TARGETS fenwold_python LIBRARY DESTINATION ${module_folder} COMPONENT python)
  install(FILES ${CMAKE_SOURCE_DIR}/python/fenwold/__init__.py DESTINATION ${module_folder}
    COMPONENT python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-fenwold)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  # The module is built for this Python version only.
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "tetrachoric correlations of dichotomous item scores (Python 3 module)
The module fenwold computes the tetrachoric correlation matrix of a numpy
array or a pandas DataFrame of 0/1 item scores on the engine of the
fenwold program: each pair's coefficient with its standard error,
thresholds, number of cases and status, an optional correction for empty
cells and the smoothing of a matrix that is not positive definite.")
endif()
# Which packages this build makes, for tests/packaging/check_package.cmake:
# the test asks the build rather than guessing by a test of its own (an
# import of pybind11 in Python says nothing of pybind11's CMake package).
set(debian_packages fenwold libfenwold-dev)
if(python IN_LIST CPACK_COMPONENTS_ALL)
  list(APPEND debian_packages python3-fenwold)
endif()
set(FENWOLD_DEBIAN_PACKAGES ${debian_packages} CACHE INTERNAL "The Debian packages cpack makes")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME fenwold)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "tetrachoric correlation matrices of dichotomous item scores
Fenwold reads dichotomous item scores (one case per line, as digits or as
a CSV or TSV table with a header row), builds the fourfold table of every
pair of items and estimates each pair's tetrachoric correlation, writing
the correlation matrix for factor-analysis programs: the lower triangle as
a text file, the full matrix as CSV, or a heatmap picture as SVG.

It runs as an interactive dialogue or from the command line, where it
handles large-scale assessment data (millions of cases, hundreds of items)
on several threads, with exit statuses for scripts and an output file
that is never left half-written.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libfenwold-dev)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libc6-dev, libopenblas-dev")
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "tetrachoric correlations of dichotomous item scores (development files)
The numerical core of Fenwold as a static C++17 library: the standard
normal quantile and distribution function, the tetrachoric coefficient of
one fourfold table with its fault codes, and the whole correlation matrix
of a cases-by-items table of scores with missing values, counted on bit
planes and estimated on several threads.

This package holds the library, its headers, a CMake package
(find_package(Fenwold CONFIG) gives Fenwold::fenwold) and a pkg-config
file.")

# The documentation files every package carries: the copyright in Debian's
# machine-readable form and the changelog, compressed as Debian wants.
foreach(component ${CPACK_COMPONENTS_ALL})
  if(component STREQUAL program)
    set(package fenwold)
  elseif(component STREQUAL library)
    set(package libfenwold-dev)
  else()
    set(package python3-fenwold)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
