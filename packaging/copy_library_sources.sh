#!/bin/sh
# SPDX-License-Identifier: MIT
# Copies the library's sources for the R and Python packages, which
# compile them there: DEST/src/FOLDER/ for each folder of src/ that makes up
# libfenwold.a, the flags file of every build (cmake/compiler_flags.txt) as
# DEST/compiler_flags.txt, and the public headers (include/fenwold/*.hpp)
# into HEADERS, DEST/include/fenwold unless given.
# The folders are read from FENWOLD_ARCHIVE_MEMBERS in CMakeLists.txt, the
# one list of what the library is, so the packages follow any change to it.
#
#   copy_library_sources.sh DEST [HEADERS]  copy (DEST/src and HEADERS are
#                                           emptied first)
#   copy_library_sources.sh --folders print the folders, one a line
#
# Fails (status 1, a message on standard error) when the list cannot be
# found or a folder in it does not exist.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
folders=$(sed -n 's/^[[:space:]]*set(FENWOLD_ARCHIVE_MEMBERS[[:space:]]\{1,\}\([^)]*\))[[:space:]]*$/\1/p' \
  "$root/CMakeLists.txt")
if [ -z "$folders" ]; then
  echo "copy_library_sources.sh: no set(FENWOLD_ARCHIVE_MEMBERS ...) line in $root/CMakeLists.txt" >&2
  exit 1
fi
for folder in $folders; do
  if [ ! -d "$root/src/$folder" ]; then
    echo "copy_library_sources.sh: $root/src/$folder: no such folder" >&2
    exit 1
  fi
done
if [ "${1-}" = "--folders" ]; then
  printf '%s\n' $folders
  exit 0
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: copy_library_sources.sh DEST [HEADERS] | --folders" >&2
  exit 1
fi
dest=$1
headers=${2-$dest/include/fenwold}
rm -rf "$dest/src" "$headers"
mkdir -p "$dest/src" "$headers"
for folder in $folders; do
  mkdir -p "$dest/src/$folder"
  for file in "$root/src/$folder"/*.cpp "$root/src/$folder"/*.hpp; do
    if [ -f "$file" ]; then
      cp "$file" "$dest/src/$folder/"
    fi
  done
done
cp "$root/include/fenwold"/*.hpp "$headers/"
cp "$root/cmake/compiler_flags.txt" "$dest/compiler_flags.txt"
