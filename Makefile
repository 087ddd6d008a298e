# Thin front end over CMake.  `make test` configures, builds everything and
# runs the whole suite through CTest; `make run` builds the program and
# starts it.
# `make test SANITIZE=1` builds and runs everything under AddressSanitizer
# and UndefinedBehaviorSanitizer, in a build folder of its own.
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
CMAKE_FLAGS += -DFENWOLD_SANITIZE=ON
else
BUILD_DIR ?= build
endif
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all configure build test run bench clean lint format install

all: build

configure:
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The suite is built with warnings as errors.  Without GoogleTest there is
# no suite: say what to install.
test: CMAKE_FLAGS += -DFENWOLD_WERROR=ON
test: build
	@grep -q '^FENWOLD_TESTS_AVAILABLE:INTERNAL=ON' $(BUILD_DIR)/CMakeCache.txt || { \
	  echo "make test: GoogleTest is not installed, so there are no tests to run."; \
	  echo "  Debian/Ubuntu: apt-get install libgtest-dev libgmock-dev"; \
	  echo "  (and libbenchmark-dev for the benchmarks)"; exit 1; }
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Builds only the program, quietly, so that its first prompt is what shows.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target fenwold >/dev/null
	@exec $(BUILD_DIR)/fenwold

# `make install` puts the program and its manual page under PREFIX
# (bin/fenwold, share/man/man1/fenwold.1).
PREFIX ?= /usr/local

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

BENCH_DATA ?= $(BUILD_DIR)/bench-data/cases15000-items50.dat

bench: build
	@mkdir -p $(dir $(BENCH_DATA))
	@test -f $(BENCH_DATA) || $(BUILD_DIR)/examples/generate_raw_data 15000 50 1 $(BENCH_DATA)
	@set -e; for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b; done
	@echo "== whole run on $(BENCH_DATA)"; $(BUILD_DIR)/bench/whole_run $(BUILD_DIR)/fenwold $(BENCH_DATA)

clean:
	rm -rf $(BUILD_DIR)

# Fuzzing with libFuzzer (needs clang), in a build folder of its own.
# `make fuzz` builds the fuzz targets and runs each for FUZZ_SECONDS on a
# scratch copy of its committed corpus (new inputs go to the scratch copy,
# findings to $(FUZZ_BUILD_DIR)/findings/); `make fuzz-replay` runs each
# target once over its committed corpus.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := read_raw_data_fuzzer tetra_fuzzer six_byte_real_fuzzer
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
	  case $$target in read_raw_data_fuzzer) max_len=4096;; *) max_len=16;; esac; \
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
# tests/, bench/, examples/ and fuzz/, with the compile commands of a clang
# configure of its own in $(LINT_BUILD_DIR), and checks every source and
# header against .clang-format; it fails on any finding or difference.
# `make format` lays out every source and header in place.
LINT_BUILD_DIR ?= build-lint
CLANG_TIDY ?= clang-tidy
CLANG_FORMAT ?= clang-format
LINT_FOLDERS = $(wildcard src tests bench examples fuzz)
LINT_SOURCES = $(shell find $(LINT_FOLDERS) -name '*.cpp' | sort)
FORMAT_FILES = $(shell find $(LINT_FOLDERS) -name '*.cpp' -o -name '*.hpp' | sort)

lint:
	@cmake -S . -B $(LINT_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	@status=0; \
	echo "== clang-tidy"; \
	printf '%s\n' $(LINT_SOURCES) | xargs -P $(JOBS) -n 1 sh -c \
	  'out=$$($(CLANG_TIDY) -p $(LINT_BUILD_DIR) --quiet "$$1" 2>&1) || \
	   { printf "%s\n" "$$out" | grep -Ev "^[0-9]+ (warning|error)s? .*generated\.$$"; exit 1; }' \
	  clang-tidy || status=1; \
	echo "== clang-format"; \
	$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_FILES) || status=1; \
	if [ $$status -eq 0 ]; then echo "lint: no findings"; fi; \
	exit $$status

format:
	$(CLANG_FORMAT) -i $(FORMAT_FILES)
