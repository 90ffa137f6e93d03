# Front door: `make run`, `make test`, `make screenshots`, `make bench`, `make fuzz`.
# The default build compiles each library and test program as a unity build: a third of the
# processor time of compiling file by file. Library batches of 64 files take about a sixth less
# processor time than batches of 32, and those a tenth less than batches of 16 (a file-local helper's
# name must then be unique among 64 files; the largest batch peaks at 2.6 GB). DEV=1 builds file by
# file in build-dev, for incremental work on a few files.
ifeq ($(DEV),1)
BUILD ?= build-dev
UNITY := OFF
else
BUILD ?= build
UNITY := ON
endif
# Compiles at once: the usable processors, as many as the available memory holds (scripts/jobs).
JOBS ?= $(shell scripts/jobs)
TEST_JOBS ?= $(shell scripts/jobs --processors)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all bootstrap configure build run test screenshots bench fuzz clean desktop-install

all: build

bootstrap:
	@scripts/bootstrap

# The test programs run as shards of a few dozen test cases, one process each (ZORVIK_TEST_SHARDS):
# started one process per test case, the suite spent most of its time starting processes.
configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_UNITY_BUILD=$(UNITY) -DCMAKE_UNITY_BUILD_BATCH_SIZE=64 -DZORVIK_TEST_SHARDS=ON $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run $(BUILD)

# Every test once; a failed shard's output names its failed test cases.
test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300

# The UI tests, which leave their pictures in $(BUILD)/screenshots/ for a person to look at.
screenshots: build
	@cd $(BUILD) && ctest -L '^(PaneUI|AppShell|App|UITest)$$' --output-on-failure -j $(TEST_JOBS) --timeout 300
	@echo "screenshots: $(BUILD)/screenshots/"

# The benchmark programs, built in the same build as the tests (only what they need), and run.
bench:
	@scripts/bootstrap bench
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_UNITY_BUILD=$(UNITY) -DCMAKE_UNITY_BUILD_BATCH_SIZE=64 -DZORVIK_BENCH=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@scripts/bench $(BUILD)

# libFuzzer targets, built with clang outside the CMake build; FUZZ_TIME seconds each.
FUZZ_TIME ?= 60
fuzz:
	@scripts/bootstrap fuzz
	@scripts/fuzz $(FUZZ_TIME)

# The desktop entry of the built program in $(XDG_DATA_HOME)/applications, and zorvik:// URLs
# handed to it.
DESKTOP_HOME ?= $(if $(XDG_DATA_HOME),$(XDG_DATA_HOME),$(HOME)/.local/share)
desktop-install: build
	@mkdir -p "$(DESKTOP_HOME)/applications"
	@sed -e 's|^Exec=zorvik |Exec=$(abspath $(BUILD))/stage/bin/zorvik |' \
	     -e 's|^TryExec=zorvik$$|TryExec=$(abspath $(BUILD))/stage/bin/zorvik|' \
	     Resources/zorvik.desktop > "$(DESKTOP_HOME)/applications/zorvik.desktop"
	@-update-desktop-database "$(DESKTOP_HOME)/applications" 2>/dev/null
	@XDG_DATA_HOME="$(DESKTOP_HOME)" xdg-mime default zorvik.desktop x-scheme-handler/zorvik
	@echo "desktop entry: $(DESKTOP_HOME)/applications/zorvik.desktop"

clean:
	rm -rf build build-dev build-tsan build-asan build-bench build-fuzz
