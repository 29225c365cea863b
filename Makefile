# zuvuve: `make` builds, `make test` runs every test under ASan/UBSan,
# `make run` starts the terminal with COM2 on a pseudo-terminal.
BUILD      ?= build
TESTBUILD  ?= build/sanitize
JOBS       ?= $(shell nproc)
RUN_LINK   ?= /tmp/zuvuve-com2
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build deps test run bench clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	cmake -S . -B $(TESTBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZUVUVE_SANITIZE=ON -DZUVUVE_BENCH=OFF
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

run: build
	@echo "zuvuve: COM2 is a pseudo-terminal linked at $(RUN_LINK)"
	$(BUILD)/zuvuve --com2 pty:$(RUN_LINK)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x $$b ] && $$b; done

clean:
	rm -rf build
