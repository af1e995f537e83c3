# Two commands for a newcomer: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
ROOT := $(CURDIR)
BUILD := $(ROOT)/build
JOBS ?= $(shell nproc)

# The unit and end-to-end stages run the 64-bit build of the same sources under wine64: their rigs (the stand-in
# programs in system32, the IP helper override, the recording sc) are made for a 64-bit process in a 64-bit
# prefix. The shipped programs are always the 32-bit build, which the win32 stage runs: natively where the 32-bit
# Wine loader runs here, else with that loader emulated. A loader that starts only through an emulator registered
# with binfmt_misc does not count as native (tools/wine32-native.sh).
# WINE32_NATIVE= (empty, in the environment or on make's command line) forces the emulated stage where the
# loader would run natively, so both paths can be run on one machine.
ifeq ($(origin WINE32_NATIVE),undefined)
WINE32_NATIVE := $(shell bash tools/wine32-native.sh)
endif
export WINE32_NATIVE
RUN_ARCH ?= win64
WINE ?= /usr/lib/wine/wine64
export WINE RUN_ARCH
# SKIP_WIN32=1 leaves the emulated 32-bit stage (5 to 10 minutes) out of `make test`, for a quick local loop.
export SKIP_WIN32
export WINEDEBUG ?= -all
RUN_BIN := $(BUILD)/$(RUN_ARCH)/bin
export HALVERNIK_BIN ?= $(RUN_BIN)

.PHONY: all deps build build-win32 build-win64 build-native test test-unit test-native test-e2e test-win32 run clean bench \
  soak

all: build

deps:
	@bash tools/install-deps.sh

build: deps build-win32 build-win64 build-native

# Test discovery runs the test programs: defer it to ctest, so that building needs no Wine (and the 32-bit build
# builds where its test programs cannot run).
GTEST_DISCOVERY := -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST

# ctest starts each test program through Wine without address-space randomisation (setarch -R), also when ctest
# is run by hand: with it, about one Wine start in a few thousand ends before the program runs
# (tools/winelayout/winelayout.py).
# Where the system refuses the flag, the test programs start as before.
FIXED_LAYOUT := $(shell setarch -R true >/dev/null 2>&1 && echo "setarch;-R;")

# The shipped build. Its tests are built too but only run where the 32-bit Wine loader works.
build-win32:
	cmake -S . -B $(BUILD)/win32 -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
	  -DCMAKE_CROSSCOMPILING_EMULATOR="$(FIXED_LAYOUT)/usr/lib/wine/wine" $(GTEST_DISCOVERY) >/dev/null
	cmake --build $(BUILD)/win32 -j $(JOBS)

# Should a test program still run through Wine while building, it gets the tests' prefix, never ~/.wine.
build-win64:
	cmake -S . -B $(BUILD)/win64 -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
	  -DCMAKE_CROSSCOMPILING_EMULATOR="$(FIXED_LAYOUT)/usr/lib/wine/wine64" $(GTEST_DISCOVERY) >/dev/null
	WINEPREFIX=$(BUILD)/ctest-prefix cmake --build $(BUILD)/win64 -j $(JOBS)

build-native:
	cmake -S . -B $(BUILD)/native -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(BUILD)/native -j $(JOBS)

test: build
	@BUILD=$(BUILD) JOBS=$(JOBS) bash tools/run-tests.sh

# One stage at a time, for the edit-build-test loop.
test-native: build-native
	@STAGES=native BUILD=$(BUILD) JOBS=$(JOBS) bash tools/run-tests.sh
test-unit: build-win64
	@STAGES=unit BUILD=$(BUILD) JOBS=$(JOBS) bash tools/run-tests.sh
test-e2e: build-win32 build-win64
	@STAGES=e2e BUILD=$(BUILD) JOBS=$(JOBS) bash tools/run-tests.sh
test-win32: build-win32 build-win64
	@STAGES=win32 BUILD=$(BUILD) JOBS=$(JOBS) bash tools/run-tests.sh

run: build
	@BUILD=$(BUILD) bash tools/run-demo.sh

# Figures only, not part of `make test`: Halvernik's start-up, peak memory and Roaming click against the smallest
# dialog program, median of RUNS runs (tools/startbench/startbench.py; BENCH_ARGS="--details" says where they go).
bench: deps build-win64
	@HALVERNIK_BIN=$(RUN_BIN) python3 tools/startbench/startbench.py --runs $(or $(RUNS),7) $(BENCH_ARGS)

# Not part of `make test` either: the e2e stage RUNS times (default 5), beside LOAD busy processes (default none),
# then per test how often it failed and the evidence of each failure (tools/soak/soak.py; files in build/soak/).
soak: deps build-win32 build-win64
	@BUILD=$(BUILD) JOBS=$(JOBS) python3 tools/soak/soak.py --runs $(or $(RUNS),5) --load $(or $(LOAD),0)

clean:
	rm -rf $(BUILD) dist

.PHONY: dist
dist: build
	@bash packaging/dist.sh
