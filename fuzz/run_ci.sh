#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzing in continuous integration: installs clang and its sanitizer and
# libFuzzer runtimes where they are missing, replays every committed corpus,
# then fuzzes each target for FUZZ_SECONDS (20 by default).  Any finding
# fails the run; its input is kept in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make clang libclang-rt-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q </dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

echo "== make fuzz-replay"
make fuzz-replay </dev/null

echo "== make fuzz"
make fuzz FUZZ_SECONDS="${FUZZ_SECONDS:-20}" </dev/null
