# SPDX-License-Identifier: MIT
# Thin front end over CMake.  `make test` configures, builds everything and
# runs the whole suite through CTest; `make run` builds the program and
# starts it.
# `make test SANITIZE=1` builds and runs everything under AddressSanitizer
# and UndefinedBehaviorSanitizer, in a build folder of its own.
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
# (No benchmarks there: they are not tests, and their build is time CI
# does not have.)
CMAKE_FLAGS += -DFENWOLD_SANITIZE=ON -DFENWOLD_BENCH=OFF
else
BUILD_DIR ?= build
endif
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure build test run bench clean lint format install packages

all: build

# Before `make run`, `make install` and `make test` configure, the Debian or
# Ubuntu packages they need (packaging/debian_packages.txt: the program's,
# and for the tests the suite's too) are installed when missing: by apt-get
# when run as root, else the apt-get line to run is printed and make stops.
# Nothing is printed when nothing is missing, nor on a system without dpkg.
# INSTALL_PACKAGES=0 leaves the check out.
INSTALL_PACKAGES ?= 1
PACKAGE_SECTIONS =

packages:
ifneq ($(INSTALL_PACKAGES),0)
	@if [ -n "$(PACKAGE_SECTIONS)" ]; then \
	  sh packaging/system_packages.sh $(PACKAGE_SECTIONS) || { \
	    echo "  (or make ... INSTALL_PACKAGES=0 to build with what is there)" >&2; exit 1; }; \
	fi
endif

# Every build here compiles through cmake/record_warnings.sh, which keeps
# each compile's warnings beside its object; `make test` fails on any (see
# there), with the same compile commands as every other target, so that
# nothing `make run` or `make install` built is compiled again for it.
WARNINGS_LAUNCHER = $(CURDIR)/cmake/record_warnings.sh

configure: packages
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DFENWOLD_WERROR=OFF \
	  -DCMAKE_CXX_COMPILER_LAUNCHER=$(WARNINGS_LAUNCHER) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Warnings are errors for the suite: a compile that warned (its
# OBJECT.warnings left by the launcher, however long ago it ran) fails it
# before any test runs.  Without GoogleTest there is no suite: say what to
# install.
test: PACKAGE_SECTIONS = program tests
test: build
	@warned=$$(find $(BUILD_DIR) -name '*.o.warnings' -type f | LC_ALL=C sort); \
	if [ -n "$$warned" ]; then \
	  for file in $$warned; do echo "== $${file%.warnings}"; cat "$$file"; done; \
	  echo "make test: the compiler warned (above); warnings are errors for the suite"; \
	  exit 1; \
	fi
	@grep -q '^FENWOLD_TESTS_AVAILABLE:INTERNAL=ON' $(BUILD_DIR)/CMakeCache.txt || { \
	  echo "make test: GoogleTest is not installed, so there are no tests to run."; \
	  echo "  Debian/Ubuntu: apt-get install libgtest-dev libgmock-dev"; \
	  echo "  (and libbenchmark-dev for the benchmarks)"; exit 1; }
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Builds only the program, quietly but for the line that says so (the first
# build takes a while), so that its first prompt is what shows next.
run: PACKAGE_SECTIONS = program
run: configure
	@echo "building fenwold ..." >&2
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target fenwold >/dev/null
	@exec $(BUILD_DIR)/fenwold

# `make install` puts the program, its manual page and the library under
# PREFIX (bin/fenwold, share/man/man1/fenwold.1, lib/libfenwold.a with
# include/fenwold/, the CMake package and the pkg-config file; lib/ may be
# lib64/ or a multiarch folder, as GNUInstallDirs decides).
PREFIX ?= /usr/local

# Only what it installs is built (fenwold_installed: not the tests, the
# benchmarks or the example generator).
install: PACKAGE_SECTIONS = program
install: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target fenwold_installed
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# `make examples` remakes the committed picture examples/tenitems.svg (shown
# in README.md) with the built program; a test checks it is current.
.PHONY: examples

examples: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target fenwold >/dev/null
	$(BUILD_DIR)/fenwold --format=svg --force examples/tenitems.dat -o examples/tenitems.svg

BENCH_DATA ?= $(BUILD_DIR)/bench-data/cases15000-items50.dat

bench: build
	@mkdir -p $(dir $(BENCH_DATA))
	@test -f $(BENCH_DATA) || $(BUILD_DIR)/examples/generate_raw_data 15000 50 1 $(BENCH_DATA)
	@set -e; for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b; done
	@echo "== whole run on $(BENCH_DATA)"; $(BUILD_DIR)/bench/whole_run $(BUILD_DIR)/fenwold $(BENCH_DATA)
	@echo "== the command line on $(BENCH_DATA) (goal: within 3 times cat)"
	@$(BUILD_DIR)/bench/command_line_run --runs=11 --dialogue --to-file --jobs=default,1 \
	  $(BUILD_DIR)/fenwold $(BENCH_DATA)
	@$(BUILD_DIR)/bench/command_line_phases $(BENCH_DATA) 11 1 2
ifneq ($(BENCH_LARGE),0)
	@$(MAKE) --no-print-directory bench-large
endif

# `make bench-large` (also run by `make bench` unless BENCH_LARGE=0): the
# command line on generated files, made once in the build folder and reused:
# a million cases of 300 items with 20% missing values as digits (about
# 600 MB) and as CSV with NA (about 660 MB), and 255,000 cases of 950 items
# (about 485 MB); each run paired with cat of its file, at several thread
# counts, from a pipe, and with its phases timed inside one process; then
# both methods on a file of a million cases with very easy and very hard
# items (bench/methods_large.sh): the exact method's outcome, the dialogue
# method's failing pairs, and their times.
BENCH_LARGE_DATA ?= $(BUILD_DIR)/bench-data/cases1000000-items300-missing20.dat
BENCH_LARGE_CSV ?= $(BUILD_DIR)/bench-data/cases1000000-items300-missing20.csv
BENCH_WIDE_DATA ?= $(BUILD_DIR)/bench-data/cases255000-items950-missing20.dat
BENCH_FEW_DATA ?= $(BUILD_DIR)/bench-data/cases10000-items300-missing20.dat
BENCH_LARGE_RUNS ?= 5
# Very easy and very hard, strongly related items, where the dialogue's
# method fails on pairs the exact method estimates.
BENCH_EXTREME_DATA ?= $(BUILD_DIR)/bench-data/cases1000000-items300-missing20-extreme.dat

# `make bench-acov`: the asymptotic covariance core on the sizes of its
# goals: 100,000 cases of 50 items of 5 categories (about 1,400
# statistics) at -j 8 within 5 s and 100 MiB, and of 100 items (about
# 5,400 statistics, 218 MiB of NACOV) within 30 s; then 50 items at -j 1.
.PHONY: bench-acov

bench-acov: build
	@$(BUILD_DIR)/bench/acov_speed 100000 50 5 8
	@$(BUILD_DIR)/bench/acov_speed 100000 100 5 8
	@$(BUILD_DIR)/bench/acov_speed 100000 50 5 1

.PHONY: bench-large

bench-large: build
	@mkdir -p $(dir $(BENCH_LARGE_DATA)) $(dir $(BENCH_FEW_DATA))
	@test -f $(BENCH_LARGE_DATA) || { echo "making $(BENCH_LARGE_DATA) (about 600 MB, once)"; \
	  $(BUILD_DIR)/examples/generate_raw_data 1000000 300 1 $(BENCH_LARGE_DATA).partial \
	    --missing=0.2 && mv $(BENCH_LARGE_DATA).partial $(BENCH_LARGE_DATA); }
	@test -f $(BENCH_LARGE_CSV) || { echo "making $(BENCH_LARGE_CSV) (about 660 MB, once)"; \
	  $(BUILD_DIR)/examples/generate_raw_data 1000000 300 1 $(BENCH_LARGE_CSV).partial \
	    --missing=0.2 --format=csv --missing-as=NA --line-end=lf && \
	  mv $(BENCH_LARGE_CSV).partial $(BENCH_LARGE_CSV); }
	@test -f $(BENCH_WIDE_DATA) || { echo "making $(BENCH_WIDE_DATA) (about 485 MB, once)"; \
	  $(BUILD_DIR)/examples/generate_raw_data 255000 950 1 $(BENCH_WIDE_DATA).partial \
	    --missing=0.2 && mv $(BENCH_WIDE_DATA).partial $(BENCH_WIDE_DATA); }
	@test -f $(BENCH_FEW_DATA) || \
	  $(BUILD_DIR)/examples/generate_raw_data 10000 300 1 $(BENCH_FEW_DATA) --missing=0.2
	@echo "== the command line on $(BENCH_LARGE_DATA)"
	@echo "   (goals: within 12 times cat at -j 2 and 5 times at -j 8, peak memory under"
	@echo "   32 MiB; from a pipe within 1.3 times the file at -j 4)"
	@$(BUILD_DIR)/bench/command_line_run --runs=$(BENCH_LARGE_RUNS) --jobs=1,2,4,8 --to-file \
	  --pipe=4 --phases=$(BENCH_FEW_DATA) $(BUILD_DIR)/fenwold $(BENCH_LARGE_DATA)
	@echo "== the same data as CSV (goal: within 2 times the digits run at the same -j)"
	@$(BUILD_DIR)/bench/command_line_run --runs=$(BENCH_LARGE_RUNS) --jobs=1,2,4,8 \
	  --input=csv $(BUILD_DIR)/fenwold $(BENCH_LARGE_CSV)
	@echo "== 255000 cases of 950 items (goal: under 3 s at -j 4, peak under 64 MiB)"
	@$(BUILD_DIR)/bench/command_line_run --runs=$(BENCH_LARGE_RUNS) --jobs=1,2,4,8 \
	  $(BUILD_DIR)/fenwold $(BENCH_WIDE_DATA)
	@echo "== the phases inside one process"
	@$(BUILD_DIR)/bench/command_line_phases $(BENCH_LARGE_DATA) 3 1 2 4 8
	@test -f $(BENCH_EXTREME_DATA) || { echo "making $(BENCH_EXTREME_DATA) (about 600 MB, once)"; \
	  $(BUILD_DIR)/examples/generate_raw_data 1000000 300 1 $(BENCH_EXTREME_DATA).partial \
	    --missing=0.2 --extreme && mv $(BENCH_EXTREME_DATA).partial $(BENCH_EXTREME_DATA); }
	@echo "== both methods on $(BENCH_EXTREME_DATA)"
	@echo "   (goals: exact status 0 with no failing pair; exact within 10% of dialogue)"
	@bench/methods_large.sh $(BUILD_DIR)/fenwold $(BENCH_EXTREME_DATA) $(BENCH_LARGE_RUNS)

# `make bench-ordinal`: polychoric runs on the sizes of their goals, from
# files made once in the build folder by bench/make_ordinal_data.py (numpy):
# 2800 cases of 25 items of 6 categories as CSV (a bfi-like questionnaire;
# goal 20 ms), 100,000 x 100 of 5 categories with 10% missing (0.3 s at
# -j 8) and 10^6 x 300 of 5 categories with 20% missing (2 s at -j 8, peak
# under 128 MiB), the digits paired with cat of their file.
BENCH_ORDINAL_DIR ?= $(BUILD_DIR)/bench-data/ordinal
BENCH_PYTHON ?= /usr/bin/python3
.PHONY: bench-ordinal

bench-ordinal: build
	@mkdir -p $(BENCH_ORDINAL_DIR)
	@set -e; cd $(BENCH_ORDINAL_DIR); make_data() { test -f $$6 || \
	  $(BENCH_PYTHON) $(CURDIR)/bench/make_ordinal_data.py "$$@"; }; \
	  make_data 2800 25 6 0.02 csv bfi-like.csv; \
	  make_data 100000 100 5 0.1 digits cases100000-items100.dat; \
	  make_data 1000000 300 5 0.2 digits cases1000000-items300.dat
	@set -e; for data in bfi-like.csv cases100000-items100.dat cases1000000-items300.dat; do \
	  echo "== $$data"; $(BUILD_DIR)/bench/command_line_run --runs=$(BENCH_LARGE_RUNS) \
	    --ordinal --jobs=default,1,8 $(BUILD_DIR)/fenwold $(BENCH_ORDINAL_DIR)/$$data; done

clean:
	rm -rf $(BUILD_DIR)

# The Debian packages fenwold, libfenwold-dev and (with pybind11 and
# Python's headers) python3-fenwold, in a build folder of their
# own (installed under /usr, the program linked dynamically so that its
# dependencies are computed from it): $(PACKAGE_DIR)/*.deb.
# PACKAGE_CMAKE_FLAGS go to its configure (-DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON:
# no python3-fenwold).
PACKAGE_DIR ?= build-package

.PHONY: package
package:
	cmake -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DFENWOLD_PACKAGE=ON -DFENWOLD_STATIC=OFF -DFENWOLD_TESTS=OFF -DFENWOLD_BENCH=OFF \
	  -DPython3_EXECUTABLE=/usr/bin/python3 \
	  "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
	  "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" \
	  "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,-z,relro -Wl,-z,now" $(PACKAGE_CMAKE_FLAGS) >/dev/null
	cmake --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB
	@ls $(PACKAGE_DIR)/*.deb

# The R and Python packages, on the library's sources (copied in by
# packaging/copy_library_sources.sh).  `make r-package` builds the R source
# archive $(R_PACKAGE_DIR)/fenwold_VERSION.tar.gz; `make r-check` runs
# R CMD check on it (its tests compare with the built program) and fails
# unless the check ends with no ERROR, WARNING or NOTE; `make python-test`
# installs the Python module into $(PYTHON_DIR) and runs its tests with
# pytest, where no tests collected (pytest's status 5) is a failure too.
R_PACKAGE_DIR ?= $(BUILD_DIR)/r-package
PYTHON ?= python3
PYTHON_DIR ?= $(BUILD_DIR)/python
# --strip with R_STRIP_SHARED_LIB: the shared object without its debugging
# information (about 19 MB of it from Eigen's templates, which check reports
# as the installed size), its symbols kept for check's look at the code.
R_CHECK_FLAGS ?= --no-manual --install-args=--strip

.PHONY: r-package r-check python-test program

program: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target fenwold

r-package:
	sh packaging/r_package.sh $(R_PACKAGE_DIR)

r-check: r-package program
	cd $(R_PACKAGE_DIR) && rm -rf fenwold.Rcheck && \
	  FENWOLD_PROGRAM=$(abspath $(BUILD_DIR))/fenwold MAKEFLAGS=-j$(JOBS) \
	  R_STRIP_SHARED_LIB="strip --strip-debug" R CMD check $(R_CHECK_FLAGS) fenwold_*.tar.gz
	@grep -q '^Status: OK$$' $(R_PACKAGE_DIR)/fenwold.Rcheck/00check.log || { \
	  echo "r-check: R CMD check reported an ERROR, WARNING or NOTE (see above)"; exit 1; }

python-test: program
	rm -rf $(PYTHON_DIR)
	NPY_NUM_BUILD_JOBS=$(JOBS) $(PYTHON) -m pip install --no-build-isolation --no-deps --no-index --quiet --root-user-action=ignore \
	  --target $(PYTHON_DIR)/site ./python
	cd $(PYTHON_DIR) && FENWOLD_PROGRAM=$(abspath $(BUILD_DIR))/fenwold \
	  PYTHONPATH=$(abspath $(PYTHON_DIR))/site $(PYTHON) -m pytest -q -p no:cacheprovider \
	  $(abspath python/tests); status=$$?; \
	  if [ $$status -eq 5 ]; then echo "python-test: pytest collected no tests"; exit 1; fi; \
	  exit $$status

# Fuzzing with libFuzzer (needs clang), in a build folder of its own.
# `make fuzz` builds the fuzz targets and runs each for FUZZ_SECONDS on a
# scratch copy of its committed corpus (new inputs go to the scratch copy,
# findings to $(FUZZ_BUILD_DIR)/findings/); `make fuzz-replay` runs each
# target once over its committed corpus.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := read_raw_data_fuzzer tetra_fuzzer exact_fuzzer six_byte_real_fuzzer \
  command_line_readers_fuzzer polychoric_fuzzer library_calls_fuzzer
FUZZ_OPTIONS ?= -timeout=10

define fuzz_build
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DFENWOLD_FUZZ=ON -DFENWOLD_TESTS=OFF -DFENWOLD_BENCH=OFF -DFENWOLD_STATIC=OFF
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target $(FUZZ_TARGETS)
endef

.PHONY: fuzz fuzz-replay

fuzz:
	$(fuzz_build)
	@set -e; for target in $(FUZZ_TARGETS); do \
	  case $$target in read_raw_data_fuzzer|command_line_readers_fuzzer) max_len=4096;; \
	    exact_fuzzer) max_len=20;; polychoric_fuzzer) max_len=1100;; \
	    library_calls_fuzzer) max_len=1024;; *) max_len=16;; esac; \
	  scratch=$(FUZZ_BUILD_DIR)/scratch-corpus/$$target; \
	  mkdir -p $$scratch $(FUZZ_BUILD_DIR)/findings; \
	  cp fuzz/corpus/$$target/* $$scratch/; \
	  echo "== $$target for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_BUILD_DIR)/fuzz/$$target $(FUZZ_OPTIONS) -max_len=$$max_len \
	    -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD_DIR)/findings/$$target- $$scratch; \
	done

fuzz-replay:
	$(fuzz_build)
	@mkdir -p $(FUZZ_BUILD_DIR)/findings
	@set -e; for target in $(FUZZ_TARGETS); do \
	  echo "== $$target over fuzz/corpus/$$target"; \
	  $(FUZZ_BUILD_DIR)/fuzz/$$target $(FUZZ_OPTIONS) -runs=0 \
	    -artifact_prefix=$(FUZZ_BUILD_DIR)/findings/$$target- fuzz/corpus/$$target; \
	done

# Static analysis and layout, with clang-tidy and clang-format 14.
# `make lint` runs clang-tidy (.clang-tidy) over every source file of src/,
# bench/, examples/ and fuzz/ (the static analyzer on src/ only, see
# LINT_ANALYZED), with the compile commands of a clang
# configure of its own in $(LINT_BUILD_DIR), and checks every source and
# header (tests/ too) against .clang-format, and the packages' glue
# (GLUE_SOURCES) with both; it fails on any finding or difference.  The
# tests are left to the compilers' warnings (as errors) and the sanitizers:
# clang-tidy over their 55 files took five minutes of a two-core CI run,
# whose whole must stay under thirty.
# `make format` lays out every source and header in place.
LINT_BUILD_DIR ?= build-lint
CLANG_TIDY ?= clang-tidy
CLANG_FORMAT ?= clang-format
LINT_FOLDERS = $(wildcard src include tests bench examples fuzz)
LINT_SOURCES = $(shell find $(filter-out tests,$(LINT_FOLDERS)) -name '*.cpp' | sort)
# The static analyzer's path-sensitive checks (clang-analyzer-*) run on the
# program's and the library's sources and the packages' glue; on the
# benchmarks, examples and fuzzers every other check runs.
LINT_ANALYZED = $(filter src/%,$(LINT_SOURCES))
LINT_UNANALYZED = $(filter-out src/%,$(LINT_SOURCES))
FORMAT_FILES = $(shell find $(LINT_FOLDERS) -name '*.cpp' -o -name '*.hpp' | sort) $(GLUE_SOURCES)
# The packages' compiled glue, with the include folders R, Rcpp and Python
# give it (the Debian packages r-base-dev, r-cran-rcpp, python3-dev and
# python3-pybind11).
GLUE_SOURCES = r/src/fenwold_r.cpp python/src/core.cpp
R_GLUE_FLAGS = -std=c++17 -Iinclude -isystem /usr/share/R/include \
  -isystem /usr/lib/R/site-library/Rcpp/include
PYTHON_GLUE_FLAGS = -std=c++17 -Iinclude \
  -isystem $(shell /usr/bin/python3 -c "import sysconfig; print(sysconfig.get_paths()['include'])")

lint:
	@cmake -S . -B $(LINT_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	@status=0; \
	echo "== clang-tidy"; \
	{ printf '%s\n' $(LINT_ANALYZED); printf '%s --checks=-clang-analyzer-*\n' $(LINT_UNANALYZED); } | \
	  xargs -P $(JOBS) -L 1 sh -c \
	  'out=$$($(CLANG_TIDY) -p $(LINT_BUILD_DIR) --quiet "$$@" 2>&1) || \
	   { printf "%s\n" "$$out" | grep -Ev "^[0-9]+ (warning|error)s? .*generated\.$$"; exit 1; }' \
	  clang-tidy || status=1; \
	echo "== clang-tidy of the packages' glue"; \
	printf '%s\n' "r/src/fenwold_r.cpp $(R_GLUE_FLAGS)" "python/src/core.cpp $(PYTHON_GLUE_FLAGS)" | \
	  xargs -P 2 -L 1 sh -c \
	  'out=$$($(CLANG_TIDY) --quiet "$$0" -- "$$@" 2>&1) || \
	   { printf "%s\n" "$$out" | grep -Ev "^[0-9]+ (warning|error)s? .*generated\.$$"; exit 1; }' \
	  || status=1; \
	echo "== clang-format"; \
	$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_FILES) || status=1; \
	if [ $$status -eq 0 ]; then echo "lint: no findings"; fi; \
	exit $$status

format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)
