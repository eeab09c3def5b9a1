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

.PHONY: all deps native release wine fuzzers fuzz dist test demo bench soak manifest manifest-accept clean

all: native release wine

deps:
	@./tools/install-deps.sh

native: deps
	@cmake -S . -B $(NATIVE) -DQUAYSIDE_TARGET=native $(DIRS) >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

# The i686 stand-in game carries the stand-in host images of the native build.
release: native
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

test: all dist fuzzers
	@./tools/run-tests.sh $(NATIVE)

# The demo's report is what a newcomer sees: the build's output goes to a log,
# shown only when the build fails.
demo:
	@mkdir -p $(BUILD)
	@echo "Building (the build's output goes to build/demo-build.log) ..."
	@$(MAKE) --no-print-directory all > $(BUILD)/demo-build.log 2>&1 || { cat $(BUILD)/demo-build.log; exit 1; }
	@$(NATIVE)/e2e/quayside_demo

bench: all
	@./tools/run-benchmarks.sh $(NATIVE)

# The long game session of the three shipped DLLs (session/): SOAK_FRAMES
# seeded frames (SOAK_SEED) in each load order, with the frames, emulated
# instructions per frame and wall time of each; fails on any problem.
SOAK_FRAMES ?= 100000
SOAK_SEED   ?= 1
soak: native release
	@$(NATIVE)/session/session_soak $(SOAK_FRAMES) $(SOAK_SEED)

# The patch manifest: every host byte that the deliverables write in the five
# releases (dist/quayside-patches.csv) and the report of counts and findings.
# AGAINST=other-mod.csv also lists every overlap with another mod's ranges.
MANIFEST_RUN = $(NATIVE)/manifest/quayside_manifest --release-dir $(RELEASE) \
  --settings $(CURDIR)/launcher/quayside.ini --streetflow-cfg $(CURDIR)/streetflow/streetflow.cfg \
  --out $(CURDIR)/dist/quayside-patches.csv $(if $(AGAINST),--against $(AGAINST))
manifest: native release
	@mkdir -p dist
	@$(MANIFEST_RUN)

# Takes the manifest just made as the checked-in copy that `make test`
# compares with: run it only when every change it shows is meant.
manifest-accept: manifest
	@cp dist/quayside-patches.csv manifest/quayside-patches.csv
	@echo "manifest/quayside-patches.csv updated; commit it with the change that caused it."

clean:
	rm -rf $(BUILD) dist
