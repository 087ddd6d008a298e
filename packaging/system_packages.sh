#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian or Ubuntu packages of the given sections of
# packaging/debian_packages.txt that are missing (`make run`, `make
# install` and `make test` call it before they build, .ci/run before it
# starts):
#
#   system_packages.sh SECTION...
#
# - Nothing missing: prints nothing, status 0.
# - Something missing, run as root: says what it installs, then apt-get
#   update and apt-get install -y --no-install-recommends of exactly the
#   missing packages (non-interactive); status 0 when that worked, 1 when
#   apt-get failed.
# - Something missing, not root: prints the one apt-get line to run as root
#   and stops with status 1, installing nothing.
# - No dpkg-query or no apt-get on PATH (not a Debian-like system): prints
#   nothing, status 0; the build itself says what it lacks.
# - An unknown section, or no list: a message, status 2.
#
# A package counts as installed when dpkg-query reports it "ii" (installed,
# not merely known or removed with its configuration kept).  A list entry
# A|B is satisfied by either, and B is installed when neither is.
set -eu
list=${FENWOLD_PACKAGE_LIST:-$(dirname "$0")/debian_packages.txt}

if [ $# -eq 0 ]; then
  echo "usage: system_packages.sh SECTION..." >&2
  exit 2
fi
if [ ! -f "$list" ]; then
  echo "system_packages.sh: no list $list" >&2
  exit 2
fi
if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  exit 0
fi

# The entries of the sections asked for, in the list's order.
entries=
for section in "$@"; do
  if ! grep -q "^\[$section\][[:space:]]*$" "$list"; then
    echo "system_packages.sh: no section [$section] in $list" >&2
    exit 2
  fi
  words=$(sed -n "/^\[$section\][[:space:]]*$/,/^\[/{/^\[/d;/^[[:space:]]*#/d;p;}" "$list")
  entries="$entries $words"
done

# The packages dpkg reports installed, one a line.
# shellcheck disable=SC2086,SC2016
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' $(echo $entries | tr '|' ' ') \
  2>/dev/null | sed -n 's/^\([^ ]*\) ii *$/\1/p') || true

is_installed() {
  printf '%s\n' "$installed" | grep -qx -- "$1"
}

missing=
for entry in $entries; do
  satisfied=no
  choice=
  for name in $(echo "$entry" | tr '|' ' '); do
    if is_installed "$name"; then
      satisfied=yes
    fi
    choice=$name
  done
  if [ $satisfied = no ]; then
    case " $missing " in
      *" $choice "*) ;;
      *) missing="$missing $choice" ;;
    esac
  fi
done
missing=${missing# }
if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "The build needs Debian packages that are not installed; as root, run:" >&2
  echo "  apt-get install --no-install-recommends $missing" >&2
  exit 1
fi
echo "Installing the Debian packages the build needs: $missing"
DEBIAN_FRONTEND=noninteractive
export DEBIAN_FRONTEND
# shellcheck disable=SC2086
if ! apt-get update -q </dev/null ||
  ! apt-get install -y -q --no-install-recommends $missing </dev/null; then
  echo "system_packages.sh: apt-get could not install: $missing" >&2
  exit 1
fi
