# One entry point: make setup | build | test | demo | bench | fuzz
SHELL := /bin/bash
ROOT := $(CURDIR)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
NATIVE := build/native
WIN32 := build/win32

.PHONY: all setup build native win32 test test-native test-win32 demo bench fuzz clean format

all: build

setup:
	@bash scripts/setup

build: native win32

native:
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUEVANTA_SANITIZE=ON >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS)

win32: native
	@cmake -S . -B $(WIN32) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/i686-w64-mingw32.cmake \
	  -DHUEVANTA_NATIVE_BIN=$(ROOT)/$(NATIVE)/bin >/dev/null
	@cmake --build $(WIN32) -j $(JOBS)

test: setup build test-native test-win32

test-native:
	@cd $(NATIVE) && ctest -j $(JOBS) --output-on-failure

# One Wine session for every Win32 test: the prefix is new for each run of the tests.
test-win32:
	@rm -rf build/wineprefix
	@scripts/with-xvfb scripts/wine-batch bash -c 'cd $(WIN32) && ctest -j $(JOBS) --output-on-failure'

demo: setup build
	@scripts/with-xvfb scripts/demo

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
