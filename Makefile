# Dendrix: `make run` starts the program, `make test` runs the test suite,
# `make package` builds the Debian package. CMake does the work underneath,
# in build/.
BUILD ?= build
JOBS ?= $(shell nproc)
HAVE_DISPLAY := $(if $(or $(DISPLAY),$(WAYLAND_DISPLAY)),yes,)

.PHONY: all deps deps-sanitizers deps-package deps-fresh configure build test build-asan test-asan fuzz fuzz-run run bench
.PHONY: bench-responsiveness bench-live bench-feedback bench-export install package package-check check-fresh docs clean

all: build

deps:
	bash scripts/install-deps.sh

deps-sanitizers:
	bash scripts/install-deps.sh sanitizers

deps-package:
	bash scripts/install-deps.sh package

deps-fresh:
	bash scripts/install-deps.sh fresh

deps-cluster:
	bash scripts/install-deps.sh cluster

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The GUI tests start an X server of their own (Xvfb) whether or not there
# is a display.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The batch recipes of docs/batches.md run as written on a one-machine Slurm
# (slurmctld, slurmd and munge started and stopped by the test) and with GNU
# parallel, which install-deps.sh cluster installs (a few minutes).
.PHONY: deps-cluster test-cluster
test-cluster: deps-cluster build
	cd $(BUILD) && ctest -C cluster -L cluster --output-on-failure

# The whole suite again, built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in its own folder. Clang builds it (the
# release's default version, with its runtime libraries: install-deps.sh
# sanitizers): GCC 12's vptr check reports calls through member-function
# pointers read in a loop as calls on objects of the wrong type. GTK's
# accessibility bridge stays off (NO_AT_BRIDGE): it keeps a session-bus
# connection it never frees. LeakSanitizer leaves __tls_get_addr alone
# (intercept_tls_get_addr=0): up to LLVM 16 (Debian 12 has clang 14) it takes
# a block of dynamic thread-local storage that happens to start at a certain
# page offset for an old glibc's header and its tracer crashes ("Tracer
# caught signal 11"), whether or not anything leaked. The tests hand the same
# LeakSanitizer options to the programs they start.
ASAN_BUILD ?= build-asan
ASAN_CXX ?= clang++
ASAN_LSAN_OPTIONS := suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0
build-asan: deps-sanitizers
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDENDRIX_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=$(ASAN_CXX) -DDENDRIX_LSAN_OPTIONS=$(ASAN_LSAN_OPTIONS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && \
	  NO_AT_BRIDGE=1 \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=$(ASAN_LSAN_OPTIONS) \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The fuzz targets of fuzz/, built by clang with libFuzzer in their own
# folder: `make fuzz` builds them, `make fuzz-run` runs each over its corpus
# for FUZZ_SECONDS seconds.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps-sanitizers
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDENDRIX_FUZZ=ON \
	  -DDENDRIX_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz-run: fuzz
	scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
ifeq ($(HAVE_DISPLAY),yes)
	$(BUILD)/src/app/dendrix
else
	$(BUILD)/tools/dendrix-render/dendrix-render --out $(BUILD)/demo-tree.png
	@echo "No display: rendered a demo tree to $(BUILD)/demo-tree.png"
endif

# The generated parts of the README and docs/ (the programs' --help) written
# again from the programs as built; a test fails while they differ.
docs: configure
	cmake --build $(BUILD) -j $(JOBS) --target docs

# The benchmarks run twice: on the default driver (llvmpipe on a machine
# without a GPU rasterises on the CPU), and on Mesa's no-op driver, which does
# all of OpenGL's API and state work but draws nothing: the CPU's cost of a
# frame, which is what a user with a graphics card waits for.
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDENDRIX_BUILD_BENCH=ON -DDENDRIX_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target dendrix-bench
	build-bench/bench/dendrix-bench
	GALLIUM_NOOP=1 build-bench/bench/dendrix-bench

# How soon the desktop program answers a click on a menu title while a
# four-handle tree turns and remote packets arrive, measured through an Xvfb
# of its own (never part of make test).
bench-responsiveness: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDENDRIX_BUILD_BENCH=ON -DDENDRIX_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target dendrix-responsiveness
	build-bench/bench/dendrix-responsiveness

# How well the desktop program keeps up with a live controller's fader at
# 60, 120 and 500 messages a second, the tree turning, on both drivers,
# measured through an Xvfb of its own (never part of make test).
bench-live: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDENDRIX_BUILD_BENCH=ON -DDENDRIX_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target dendrix-live
	build-bench/bench/dendrix-live

# Whether every subscriber of the desktop program ends with the true values
# after faders moved faster than the send limit lets feedback go, measured
# through an Xvfb of its own (never part of make test).
bench-feedback: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDENDRIX_BUILD_BENCH=ON -DDENDRIX_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target dendrix-feedback
	build-bench/bench/dendrix-feedback

# How long the four-handle tree's export takes and how much memory it holds,
# in the box geometry and the round one, each export in a process of its own.
bench-export: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDENDRIX_BUILD_BENCH=ON -DDENDRIX_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS) --target dendrix-export-bench
	build-bench/bench/dendrix-export-bench

# CMAKE_INSTALL_PREFIX=DIR on the command line installs under DIR instead of
# the prefix the build was configured with.
install: build
	cmake --install $(BUILD) $(if $(CMAKE_INSTALL_PREFIX),--prefix $(CMAKE_INSTALL_PREFIX))

# The Debian package $(BUILD)/dendrix_<version>_amd64.deb, and the checks
# distributions run on it: lintian, the desktop entry's and the AppStream
# metadata's validators, and the tree files' MIME type.
package: deps-package build
	cd $(BUILD) && cpack -G DEB

package-check: package
	bash scripts/check-package.sh $(BUILD)

# What a newcomer does on a clean machine: git clone, make test, make run, in
# a bare Debian 12 root made by debootstrap (as root; takes many minutes).
check-fresh: deps-fresh
	bash scripts/check-fresh.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) build-bench
