# SPDX-License-Identifier: MIT
# Builds the Debian packages as `make package` does, in a folder of its own,
# and checks them: the file list of each, lintian (when installed) reporting
# no error and no warning, and the program extracted from the package run
# once from the command line and once as the dialogue.  python3-fenwold is
# there when the build says it makes it (when CMake finds pybind11 and
# Python's headers); then the extracted module's coefficients are the
# program's.
#
#   cmake -DSOURCE=repo -DWORK=dir -DJOBS=n -P this
file(REMOVE_RECURSE ${WORK})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

find_program(DPKG_DEB dpkg-deb)
find_program(CPACK cpack)
if(NOT DPKG_DEB OR NOT CPACK)
  message(STATUS "dpkg-deb or cpack missing: the package is not checked")
  return()
endif()

run(make -C ${SOURCE} package PACKAGE_DIR=${WORK}/build JOBS=${JOBS})
file(GLOB packages ${WORK}/build/*.deb)
# The packages the build says it makes (cmake/packaging.cmake decides on
# python3-fenwold by finding pybind11's CMake package and Python's headers).
file(STRINGS ${WORK}/build/CMakeCache.txt names REGEX "^FENWOLD_DEBIAN_PACKAGES:INTERNAL=")
string(REGEX REPLACE "^[^=]*=" "" names "${names}")
string(REPLACE "\\;" ";" names "${names}")
if(NOT names MATCHES "^fenwold;libfenwold-dev(;python3-fenwold)?$")
  message(FATAL_ERROR "the package build names no packages, or others: '${names}'")
endif()
list(FIND names python3-fenwold python_index)
set(no_python_module ON)
if(python_index GREATER -1)
  set(no_python_module OFF)
endif()
list(LENGTH packages count)
list(LENGTH names expected_count)
if(NOT count EQUAL expected_count)
  message(FATAL_ERROR "expected the packages ${names}, found: ${packages}")
endif()

# The file lists (regular files only, without the architecture's folder).
set(expected_fenwold
  ./usr/bin/fenwold
  ./usr/share/doc/fenwold/changelog.gz
  ./usr/share/doc/fenwold/copyright
  ./usr/share/doc/fenwold/examples/likert.csv
  ./usr/share/doc/fenwold/examples/small.dat
  ./usr/share/doc/fenwold/examples/tenitems.dat
  ./usr/share/man/man1/fenwold.1.gz)
# Every public header of include/fenwold, and the rest of the library.
file(GLOB public_headers RELATIVE ${SOURCE}/include/fenwold ${SOURCE}/include/fenwold/*.hpp)
list(SORT public_headers)
list(TRANSFORM public_headers PREPEND ./usr/include/fenwold/)
set(expected_libfenwold-dev
  ${public_headers}
  ./usr/lib/ARCH/cmake/Fenwold/FenwoldConfig.cmake
  ./usr/lib/ARCH/cmake/Fenwold/FenwoldConfigVersion.cmake
  ./usr/lib/ARCH/cmake/Fenwold/FenwoldTargets-release.cmake
  ./usr/lib/ARCH/cmake/Fenwold/FenwoldTargets.cmake
  ./usr/lib/ARCH/libfenwold.a
  ./usr/lib/ARCH/pkgconfig/fenwold.pc
  ./usr/share/doc/libfenwold-dev/changelog.gz
  ./usr/share/doc/libfenwold-dev/copyright)
set(expected_python3-fenwold
  ./usr/lib/python3/dist-packages/fenwold/__init__.py
  ./usr/lib/python3/dist-packages/fenwold/_core.cpython-PYTHON.so
  ./usr/share/doc/python3-fenwold/changelog.gz
  ./usr/share/doc/python3-fenwold/copyright)
foreach(package ${names})
  file(GLOB deb ${WORK}/build/${package}_*.deb)
  if(NOT deb MATCHES "/${package}_1\\.0\\.0_[a-z0-9]+\\.deb$")
    message(FATAL_ERROR "no ${package}_VERSION_ARCH.deb: ${deb}")
  endif()
  run(${DPKG_DEB} --contents ${deb})
  string(REPLACE "\n" ";" lines "${out}")
  set(files "")
  foreach(line ${lines})
    if(line MATCHES "^-[^ ]+ [^ ]+ +[0-9]+ [^ ]+ [^ ]+ (\\./.*)$")
      string(REGEX REPLACE "/lib/[a-z0-9_]+-linux-gnu[a-z0-9]*/" "/lib/ARCH/" file "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "_core\\.cpython-[^/]+\\.so$" "_core.cpython-PYTHON.so" file "${file}")
      list(APPEND files ${file})
    endif()
  endforeach()
  list(SORT files)
  if(NOT files STREQUAL expected_${package})
    message(FATAL_ERROR "${package}: files\n  ${files}\nexpected\n  ${expected_${package}}")
  endif()
  run(${DPKG_DEB} --field ${deb} Package Version Maintainer Description Depends)
  if(NOT package STREQUAL libfenwold-dev AND NOT out MATCHES "Depends: [^\n]*libc6")
    message(FATAL_ERROR "${package}: no dependencies computed from the binary:\n${out}")
  endif()
  if(package STREQUAL python3-fenwold AND NOT out MATCHES "Depends: python3 \\(>= 3\\.[0-9]+~\\), python3 \\(<< 3\\.[0-9]+\\), python3-numpy")
    message(FATAL_ERROR "python3-fenwold: not bound to its Python version:\n${out}")
  endif()
  run(${DPKG_DEB} -x ${deb} ${WORK}/root)
endforeach()

find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} ${packages} OUTPUT_VARIABLE out ERROR_VARIABLE err
    RESULT_VARIABLE result)
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" findings "${out}")
  if(findings)
    message(FATAL_ERROR "lintian:\n${out}")
  endif()
else()
  message(STATUS "lintian not installed: not run")
endif()

# The extracted program, in each mode.
set(program ${WORK}/root/usr/bin/fenwold)
run(${program} --version)
if(NOT out STREQUAL "fenwold 1.0.0\n")
  message(FATAL_ERROR "--version: ${out}")
endif()
run(${program} --format=csv ${SOURCE}/examples/small.dat)
if(NOT out MATCHES "^,item1,item2,item3,item4,item5\nitem1,1\\.0000000,0\\.2646164,")
  message(FATAL_ERROR "command line: ${out}")
endif()
file(WRITE ${WORK}/answers "${SOURCE}/examples/small.dat\n${WORK}/dialogue.txt\n")
execute_process(COMMAND ${program} INPUT_FILE ${WORK}/answers OUTPUT_VARIABLE out
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT out MATCHES "12 cases with 5 variables analyzed\\.\n$")
  message(FATAL_ERROR "dialogue (${result}): ${out}")
endif()
# The dialogue's file is the command line's lower output with the dialogue's
# method, byte for byte.
run(${program} --method=dialogue ${SOURCE}/examples/small.dat -o ${WORK}/command-line.txt)
file(SHA256 ${WORK}/dialogue.txt dialogue)
file(SHA256 ${WORK}/command-line.txt command_line)
file(SIZE ${WORK}/dialogue.txt size)
if(NOT dialogue STREQUAL command_line OR NOT size EQUAL 175)
  message(FATAL_ERROR "the dialogue's matrix file differs from the command line's")
endif()
# The extracted Python module gives the program's coefficient to the last
# bit (the pairs format's shortest decimal read back).  The script has no
# semicolons: run() would split it at them.
if(NOT no_python_module)
  run(${program} --format=pairs ${SOURCE}/examples/small.dat)
  string(REGEX MATCH "\nitem1,item2,12,3,2,3,4,([^,]+)," line "${out}")
  set(expected_r "${CMAKE_MATCH_1}")
  run(${CMAKE_COMMAND} -E env PYTHONPATH=${WORK}/root/usr/lib/python3/dist-packages
    /usr/bin/python3 -c "import numpy, fenwold
x = numpy.loadtxt('${SOURCE}/examples/small.dat')
print(fenwold.tetrachoric(x).r[0, 1] == float('${expected_r}'), fenwold.__file__)")
  if(NOT expected_r OR NOT out MATCHES "^True ${WORK}/root/usr/lib/python3/dist-packages/fenwold/__init__\\.py\n$")
    message(FATAL_ERROR "the packaged Python module (r of item1 and item2 ${expected_r}): ${out}${err}")
  endif()
endif()
message(STATUS "packages checked: ${packages}")
