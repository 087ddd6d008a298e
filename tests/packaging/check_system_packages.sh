#!/bin/sh
# SPDX-License-Identifier: MIT
# The logic of packaging/system_packages.sh, with fake dpkg-query, apt-get
# and id first on PATH, so that nothing is installed: what it finds
# missing (not installed, or removed with its configuration kept, dpkg's
# "rc"), what it asks apt-get to install as root and the one line it prints
# otherwise, the sections, the alternatives A|B, and its silence when
# nothing is missing or the system has no dpkg.
#
#   check_system_packages.sh SCRIPT WORK
set -eu
script=$1
work=$2
rm -rf "$work"
mkdir -p "$work/bin" "$work/bare"
failures=0

# The fakes.  dpkg-query -W -f=FORMAT NAME...: every NAME "ii" but those of
# FAKE_MISSING (unknown to dpkg) and FAKE_REMOVED ("rc").
cat > "$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
status=0
for name in "$@"; do
  case $name in -*) continue ;; esac
  case " ${FAKE_MISSING-} " in
    *" $name "*) echo "dpkg-query: no packages found matching $name" >&2; status=1; continue ;;
  esac
  case " ${FAKE_REMOVED-} " in
    *" $name "*) echo "$name rc " ;;
    *) echo "$name ii " ;;
  esac
done
exit $status
EOF
cat > "$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "${DEBIAN_FRONTEND-} $*" >> "$FAKE_LOG"
exit "${FAKE_APT_STATUS:-0}"
EOF
cat > "$work/bin/id" <<'EOF'
#!/bin/sh
echo "$FAKE_UID"
EOF
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get" "$work/bin/id"
# The tools the script uses, for a PATH without dpkg-query and apt-get.
for tool in sh sed grep tr dirname cat; do
  ln -s "$(command -v "$tool")" "$work/bare/$tool"
  ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
ln -s "$work/bin/id" "$work/bare/id"

# check NAME EXPECTED_STATUS EXPECTED_OUTPUT EXPECTED_APT_LOG SECTION...
# with FAKE_MISSING, FAKE_REMOVED, FAKE_UID, FAKE_APT_STATUS, FAKE_PATH set
# by the caller; the output is standard output and error together.
check() {
  name=$1 expected_status=$2 expected_output=$3 expected_log=$4
  shift 4
  rm -f "$work/apt.log"
  status=0
  output=$(env PATH="${FAKE_PATH:-$work/bin}" FAKE_LOG="$work/apt.log" \
    FAKE_MISSING="${FAKE_MISSING-}" FAKE_REMOVED="${FAKE_REMOVED-}" FAKE_UID="${FAKE_UID:-0}" \
    FAKE_APT_STATUS="${FAKE_APT_STATUS:-0}" FENWOLD_PACKAGE_LIST="${LIST-}" \
    "$work/bin/sh" "$script" "$@" 2>&1) || status=$?
  log=$(cat "$work/apt.log" 2>/dev/null || true)
  if [ "$status" != "$expected_status" ] || [ "$output" != "$expected_output" ] ||
    [ "$log" != "$expected_log" ]; then
    printf 'FAILED %s\n  status %s, expected %s\n  output:\n%s\n  expected:\n%s\n  apt-get:\n%s\n  expected:\n%s\n' \
      "$name" "$status" "$expected_status" "$output" "$expected_output" "$log" "$expected_log"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

install_log() {
  printf 'noninteractive update -q\nnoninteractive install -y -q --no-install-recommends %s' "$1"
}

# The project's list.
LIST=
FAKE_MISSING= FAKE_REMOVED= FAKE_UID=0
check "everything installed: silent, no apt-get" 0 "" "" program tests ci

FAKE_MISSING=libeigen3-dev FAKE_REMOVED=lintian
check "as root: exactly the missing ones, in the list's order" 0 \
  "Installing the Debian packages the build needs: libeigen3-dev lintian" \
  "$(install_log "libeigen3-dev lintian")" program tests
check "a section holds only its own packages" 0 \
  "Installing the Debian packages the build needs: libeigen3-dev" \
  "$(install_log libeigen3-dev)" program
FAKE_UID=1000
check "not root: the one apt-get line, status 1, nothing installed" 1 \
  "The build needs Debian packages that are not installed; as root, run:
  apt-get install --no-install-recommends libeigen3-dev lintian" "" program tests
FAKE_UID=0 FAKE_APT_STATUS=100
check "apt-get failing is a failure, and nothing follows it" 1 \
  "Installing the Debian packages the build needs: libeigen3-dev
system_packages.sh: apt-get could not install: libeigen3-dev" \
  "noninteractive update -q" program
FAKE_APT_STATUS=0
FAKE_MISSING=lintian FAKE_REMOVED=
check "the tests' packages are not the program's" 0 "" "" program
FAKE_PATH=$work/bare FAKE_MISSING="cmake make g++ libeigen3-dev"
check "no dpkg on the system: silent" 0 "" "" program
FAKE_PATH=
FAKE_MISSING=
check "an unknown section" 2 "system_packages.sh: no section [tools] in $(dirname "$script")/debian_packages.txt" "" program tools

# Alternatives and the list's layout, on a list of its own.
LIST=$work/list.txt
cat > "$LIST" <<'EOF'
# a comment
[first]
alpha  beta
# beta|gamma would be a comment here
pkgconf|pkg-config

[second]
beta delta
EOF
FAKE_MISSING="pkg-config beta"
check "either of A|B will do; a package in two sections once" 0 \
  "Installing the Debian packages the build needs: beta" "$(install_log beta)" first second
FAKE_MISSING="pkg-config pkgconf"
check "neither of A|B: B is installed" 0 \
  "Installing the Debian packages the build needs: pkg-config" "$(install_log pkg-config)" first

if [ $failures -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
