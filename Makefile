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

.PHONY: all configure build test run bench clean

all: build

configure:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/fenwold ]; then exec $(BUILD_DIR)/fenwold; \
	else echo "the program is not built yet"; fi

BENCH_DATA ?= $(BUILD_DIR)/bench-data/cases15000-items50.dat

bench: build
	@mkdir -p $(dir $(BENCH_DATA))
	@test -f $(BENCH_DATA) || $(BUILD_DIR)/examples/generate_raw_data 15000 50 1 $(BENCH_DATA)
	@set -e; for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b; done
	@echo "== whole run on $(BENCH_DATA)"; $(BUILD_DIR)/bench/whole_run $(BUILD_DIR)/fenwold $(BENCH_DATA)

clean:
	rm -rf $(BUILD_DIR)
