#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the R package's source archive OUT/fenwold_VERSION.tar.gz: r/ is
# copied to OUT/stage/fenwold with the library's sources under src/lib/,
# the flags file as src/lib/compiler_flags.txt and the public headers in
# src/lib/headers/ (copy_library_sources.sh; R CMD build drops every folder
# whose name ends in "old", so the headers' folder fenwold/ is made from
# them when the package is compiled), the version taken from CMakeLists.txt's
# project() and examples/tenitems.dat as inst/extdata/tenitems.dat; then
# R CMD build.  The package's configure writes src/Makevars from
# src/Makevars.in when it is installed.
#
#   r_package.sh OUT
set -eu
if [ $# -ne 1 ]; then
  echo "usage: r_package.sh OUT" >&2
  exit 1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
version=$(sed -n 's/^project(fenwold VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "r_package.sh: no project(fenwold VERSION ...) in $root/CMakeLists.txt" >&2
  exit 1
fi
stage=$out/stage/fenwold
rm -rf "$out/stage"
mkdir -p "$stage"
cp -R "$root/r/." "$stage/"
sh "$root/packaging/copy_library_sources.sh" "$stage/src/lib" "$stage/src/lib/headers"
sed "s/^Version: .*/Version: $version/" "$root/r/DESCRIPTION" > "$stage/DESCRIPTION"
mkdir -p "$stage/inst/extdata"
cp "$root/examples/tenitems.dat" "$stage/inst/extdata/"
rm -f "$out"/fenwold_*.tar.gz
cd "$out" && R CMD build --no-build-vignettes stage/fenwold
echo "$out/fenwold_$version.tar.gz"
