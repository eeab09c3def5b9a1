# One entry for the three configurations:
#   native  - Linux: unit tests, emulator, stand-in host images, tools
#   release - i686-w64-mingw32: the shipped files (dist/)
#   wine    - x86_64-w64-mingw32: launcher and stand-ins for end-to-end runs
#   fuzz    - clang, libFuzzer, AddressSanitizer and UBSan: the parsers' fuzz programs
BUILD   := $(CURDIR)/build
NATIVE  := $(BUILD)/native
RELEASE := $(BUILD)/release
WINE    := $(BUILD)/wine
FUZZ    := $(BUILD)/fuzz
# Seconds each fuzz program runs in `make fuzz`.
FUZZ_SECONDS ?= 60
JOBS    ?= $(shell nproc)
DIRS    := -DQUAYSIDE_NATIVE_DIR=$(NATIVE) -DQUAYSIDE_RELEASE_DIR=$(RELEASE) -DQUAYSIDE_WINE_DIR=$(WINE) \
           -DQUAYSIDE_FUZZ_DIR=$(FUZZ)

.PHONY: all deps native release wine fuzzers fuzz dist test demo bench clean

all: native release wine

deps:
	@./tools/install-deps.sh

native: deps
	@cmake -S . -B $(NATIVE) -DQUAYSIDE_TARGET=native $(DIRS) >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

release: deps
	@cmake -S . -B $(RELEASE) -DQUAYSIDE_TARGET=release $(DIRS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-i686-mingw.cmake >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

# The wine stand-in hosts carry images that the native build makes.
wine: native
	@cmake -S . -B $(WINE) -DQUAYSIDE_TARGET=wine $(DIRS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-x86_64-mingw.cmake >/dev/null
	@cmake --build $(WINE) -j $(JOBS)

fuzzers: deps
	@cmake -S . -B $(FUZZ) -DQUAYSIDE_TARGET=fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  $(DIRS) >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)

# Every fuzz program for FUZZ_SECONDS: executions, coverage and crashes.
fuzz: fuzzers
	@./tools/run-fuzzers.sh $(FUZZ) $(FUZZ_SECONDS)

dist: release
	@cmake --build $(RELEASE) --target dist

test: all fuzzers
	@./tools/run-tests.sh $(NATIVE)

demo: all
	@$(NATIVE)/e2e/quayside_demo

bench: all
	@./tools/run-benchmarks.sh $(NATIVE)

clean:
	rm -rf $(BUILD) dist
