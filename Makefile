# One entry point: make setup | build | test | demo | bench | fuzz
SHELL := /bin/bash
ROOT := $(CURDIR)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
NATIVE := build/native
WIN32 := build/win32
WIN32_TESTS := build/win32-tests

# A configure that fails (a compiler missing, say) leaves a cache with empty build-type flags,
# which a later configure would keep: the tree would build unoptimised. Such a cache is removed.
forget_failed_configure = { rm -f $(1)/CMakeCache.txt; exit 1; }

.PHONY: all setup build native win32 win32-tests test test-native test-win32 demo bench fuzz clean format

all: build

setup:
	@bash scripts/setup

build: native win32 win32-tests

native:
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUEVANTA_SANITIZE=ON >/dev/null \
	  || $(call forget_failed_configure,$(NATIVE))
	@cmake --build $(NATIVE) -j $(JOBS)

# The deliverables (win32 thread model: they must start on Windows 95 to XP).
win32:
	@cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/i686-w64-mingw32.cmake >/dev/null \
	  || $(call forget_failed_configure,$(WIN32))
	@cmake --build $(WIN32) -j $(JOBS)

# The programs that test them under Wine.
win32-tests: native win32
	@cmake -S . -B $(WIN32_TESTS) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/i686-w64-mingw32-tests.cmake \
	  -DHUEVANTA_DELIVERABLES_BIN=$(ROOT)/$(WIN32)/bin \
	  -DHUEVANTA_NATIVE_BIN=$(ROOT)/$(NATIVE)/bin >/dev/null \
	  || $(call forget_failed_configure,$(WIN32_TESTS))
	@cmake --build $(WIN32_TESTS) -j $(JOBS)

# The Wine prefix template (made once per machine, minutes where i386 is emulated) is made while
# the trees build.
test: setup
	@scripts/wine-template >/dev/null & tpl=$$!; \
	  $(MAKE) --no-print-directory build test-native; rc=$$?; \
	  wait $$tpl || { echo "make test: the Wine prefix template could not be made (above)" >&2; rc=1; }; \
	  [ $$rc = 0 ] && $(MAKE) --no-print-directory test-win32

test-native:
	@cd $(NATIVE) && ctest -j $(JOBS) --output-on-failure

# One Wine session for every Win32 test: the prefix is a fresh copy of the machine's template for
# each run of the tests. The import audit runs there too (natively).
test-win32:
	@rm -rf build/wineprefix build/wineprefix-isolated
	@scripts/with-xvfb scripts/wine-batch bash -c 'cd $(WIN32_TESTS) && ctest -j $(JOBS) --output-on-failure'

demo: setup
	@scripts/demo

bench:
	@cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DHUEVANTA_BENCH=ON >/dev/null
	@cmake --build build/bench --target correction_bench workproc_bench -j $(JOBS)
	@build/bench/bin/correction_bench $(BENCH_PROFILE)
	@echo
	@build/bench/bin/workproc_bench $(BENCH_PROFILE)

fuzz:
	@cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUEVANTA_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	  >/dev/null
	@cmake --build build/fuzz --target huevanta_fuzz -j $(JOBS)
	@fuzz/run build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i
