# zuvuve: `make` builds, `make test` runs every test under ASan/UBSan,
# `make run` starts the terminal with COM2 on a pseudo-terminal linked at
# RUN_LINK, in a scratch directory (RUN_DIR, a new one under /tmp unless
# given) so that its settings file and downloads stay out of the checkout.
BUILD      ?= build
TESTBUILD  ?= build/sanitize
JOBS       ?= $(shell nproc)
RUN_LINK   ?= /tmp/zuvuve-com2
RUN_DIR    ?=
PREFIX     ?= /usr/local
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

FUZZBUILD  ?= build/fuzz
FUZZ_SECONDS ?= 60
# ON: the emulated PC's boundary and the fuzz machine keep ASan and UBSan too
# (see fuzz/CMakeLists.txt); slower.
FUZZ_CHECK_EMULATOR ?= OFF
# The fuzz build: Debug, so assertions stay, but optimised (-O2), sanitizers on.
FUZZ_CONFIG = cmake -S . -B $(FUZZBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DZUVUVE_FUZZ=ON -DZUVUVE_TESTS=OFF -DZUVUVE_BENCH=OFF -DZUVUVE_FUZZ_CHECK_EMULATOR=$(FUZZ_CHECK_EMULATOR) \
  "-DCMAKE_CXX_FLAGS=-O2 -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

.PHONY: all build program deps test run bench install clean fuzz fuzz-build

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	cmake -S . -B $(TESTBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZUVUVE_SANITIZE=ON -DZUVUVE_BENCH=OFF
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)
	@if command -v clang++ >/dev/null 2>&1; then $(MAKE) --no-print-directory fuzz-build && \
	  ctest --test-dir $(FUZZBUILD)/fuzz --output-on-failure -j $(JOBS); else echo "no clang: fuzz runs skipped"; fi

fuzz-build:
	$(FUZZ_CONFIG)
	cmake --build $(FUZZBUILD) -j $(JOBS) --target fuzzers

# Each fuzz target for FUZZ_SECONDS over its seeds; failing inputs land in $(FUZZBUILD)/artifacts.
fuzz: deps fuzz-build
	@for t in $(FUZZBUILD)/fuzz/fuzz_*; do echo "== $$t"; fuzz/run.sh $$t fuzz/corpus/$${t##*/fuzz_} $(FUZZ_SECONDS) || exit 1; done

# Only the program it runs is built, not the tests and benchmarks.
program: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target zuvuve

run: program
	@dir="$(RUN_DIR)"; [ -n "$$dir" ] || dir=$$(mktemp -d /tmp/zuvuve-run.XXXXXX); mkdir -p "$$dir" && \
	  echo "zuvuve: running in $$dir (its ZUVUVE.CFG and downloads go there)" && \
	  echo "zuvuve: COM2 is a pseudo-terminal linked at $(RUN_LINK)" && \
	  cd "$$dir" && "$(abspath $(BUILD))/zuvuve" --com2 pty:$(RUN_LINK); status=$$?; \
	  echo "zuvuve: its files are in $$dir"; exit $$status

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x $$b ] && $$b; done

install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1
	install -m 755 $(BUILD)/zuvuve $(DESTDIR)$(PREFIX)/bin/zuvuve
	[ ! -x $(BUILD)/zuvuve-xfer ] || install -m 755 $(BUILD)/zuvuve-xfer $(DESTDIR)$(PREFIX)/bin/zuvuve-xfer
	install -m 644 man/zuvuve.1 man/zuvuve-xfer.1 $(DESTDIR)$(PREFIX)/share/man/man1/

clean:
	rm -rf build
