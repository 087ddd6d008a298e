#!/bin/sh
# SPDX-License-Identifier: MIT
# The compiler launcher of the Makefile's builds (CMAKE_CXX_COMPILER_LAUNCHER):
# runs the compile it is given, shows its diagnostics on the standard error,
# and keeps them in OBJECT.warnings beside the object it makes (-o OBJECT)
# when the compile succeeded but printed any; a compile that printed nothing,
# or failed, leaves no such file.  `make test` fails while any .warnings file
# is in its build folder (listing them): warnings are errors there, yet its
# compile commands are those of `make run` and `make install`, so an object
# they built is not compiled again, as it would be for -Werror.
#
#   record_warnings.sh COMPILER ARGUMENT...
#
# The status is the compiler's.
set -u
object=
previous=
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then
    object=$argument
  fi
  previous=$argument
done
if [ -z "$object" ]; then
  exec "$@"
fi
kept=$object.warnings
partial=$kept.partial
status=0
"$@" 2>"$partial" || status=$?
if [ -s "$partial" ]; then
  cat "$partial" >&2
fi
if [ "$status" -eq 0 ] && [ -s "$partial" ]; then
  mv -f "$partial" "$kept" || status=1
else
  rm -f "$partial" "$kept"
fi
exit "$status"
