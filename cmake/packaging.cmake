# SPDX-License-Identifier: MIT
# Debian packages with CPack: `make package` (cpack -G DEB in the build
# folder) makes
#   fenwold_VERSION_ARCH.deb         the program and its manual page
#   libfenwold-dev_VERSION_ARCH.deb  the static library, headers, CMake
#                                    package and pkg-config file
# each with the copyright file and the changelog; the program's
# dependencies are computed from the binary by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fenwold)
set(CPACK_PACKAGE_VENDOR "The Fenwold authors")
set(CPACK_PACKAGE_CONTACT "The Fenwold authors <authors@fenwold.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No package-wide summary: each package's description begins with its own.
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library)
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
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libc6-dev")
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
foreach(component program library)
  if(component STREQUAL program)
    set(package fenwold)
  else()
    set(package libfenwold-dev)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
