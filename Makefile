# Thin wrapper: CMake builds, CTest tests. Every goal installs what a fresh
# Debian machine lacks first.
BUILD := build
JOBS := $(shell nproc)
ARGS ?=
# The sanitizer build, by clang (which adds the fuzzers); what the memory soak
# streams there, and how long each fuzzer runs under make fuzz.
SANITIZE_BUILD := build-sanitize
SANITIZE_SOAK_BYTES := 268435456
FUZZ_SECONDS ?= 600
FUZZERS := record node_line line_reader:dos line_reader:os2 line_reader:win32 line_reader:native \
  extract:dos extract:os2 extract:win32 extract:native

.PHONY: all deps build run test clean sanitize-build sanitize-test fuzz

all: build

deps:
	@tools/install-deps base

build: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the native edition alone. Without ARGS: the sample nodelist's
# information file. With ARGS: grenlix with those words, run from the
# repository's root (make run ARGS="--help").
run: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target grenlix
ifeq ($(strip $(ARGS)),)
	@$(BUILD)/grenlix --overwrite samples/sample.nodelist $(BUILD)/sample.inf; \
	  status=$$?; [ $$status -eq 0 ] && cat $(BUILD)/sample.inf; exit $$status
else
	@$(BUILD)/grenlix $(ARGS)
endif

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory windows-test
	@$(MAKE) --no-print-directory dos-test
	@$(MAKE) --no-print-directory dist-test
	@$(MAKE) --no-print-directory sanitize-test

# Every test once more with AddressSanitizer and UndefinedBehaviorSanitizer,
# the fuzzers included (each for a short run on its seed corpus).
sanitize-build: deps
	@tools/install-deps fuzz
	@CXX=$$(command -v clang++ || echo c++) cmake -S . -B $(SANITIZE_BUILD) -G Ninja \
	  -DGRENLIX_SANITIZE=ON -DGRENLIX_SOAK_BYTES=$(SANITIZE_SOAK_BYTES) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)

sanitize-test: sanitize-build
	@cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzzers for FUZZ_SECONDS each (one per edition, the three targets and
# the native edition, for the line reader and the whole program); new inputs
# stay in $(SANITIZE_BUILD)/fuzz/work.
fuzz: sanitize-build
	@for fuzzer in $(FUZZERS); do \
	  name=$${fuzzer%%:*}; edition=$${fuzzer#*:}; exe=$${name}_fuzzer; \
	  [ "$$edition" = "$$fuzzer" ] || exe=$${exe}_$$edition; \
	  fuzz/run-fuzzer $(SANITIZE_BUILD)/fuzz/$$exe $(FUZZ_SECONDS) fuzz/corpus/$$name \
	    $(SANITIZE_BUILD)/fuzz/work/$$exe || exit 1; \
	done

# Times the three executables in each mode against wc -l and an awk program on
# a generated nodelist of about 100 MB (kept in $(BUILD)/bench for later runs),
# and prints the table and the peak memory at 1 MB and 1 GB. Slow: not part of
# make test. BENCH_ARGS passes options to bench/bench.py (--rounds N, ...).
BENCH_ARGS ?=
bench: build
	@cmake --build $(BUILD) --target run_measured >/dev/null
	@python3 bench/bench.py --build $(BUILD) $(BENCH_ARGS)

# The Debian package and make install build only what they install (CMake's
# installed_files: the executables, the compressed manual page and
# changelog), not the tests.
installed-files: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target installed_files

# The Debian package, in $(BUILD); it installs what cmake --install does,
# stripped.
package: installed-files
	@cd $(BUILD) && cpack -G DEB

# The executables (stripped), the manual page, the bash completion and the
# documents, installed under PREFIX; DESTDIR stages them in a scratch root
# instead (make install DESTDIR=/tmp/root PREFIX=/usr).
PREFIX ?= /usr/local
install: installed-files
	@DESTDIR='$(DESTDIR)' cmake --install $(BUILD) --prefix '$(PREFIX)' --strip

.PHONY: bench installed-files package install

# The Windows target as a real 32-bit Windows console program, cross-built with
# MinGW-w64 (build-windows/grenlix-win32.exe), and its tests under Wine.
WINDOWS_BUILD := build-windows

windows-build: deps
	@tools/install-deps windows
	@cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# A test vehicle only, not shipped: the same sources built for 64-bit Windows
# (build-windows64/grenlix-win64.exe), which wine_tests runs under 64-bit Wine
# where 32-bit x86 programs cannot run natively.
WINDOWS64_BUILD := build-windows64

windows64-build: windows-build
	@cmake -S . -B $(WINDOWS64_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
	@cmake --build $(WINDOWS64_BUILD) -j $(JOBS)

windows-test: windows-build windows64-build
	@tests/wine_tests $(WINDOWS_BUILD) $(WINDOWS64_BUILD)

.PHONY: windows-build windows64-build windows-test

# The DOS target as a program for real-mode DOS, cross-built with clang and
# ld.lld (build-dos/GRENLIX.EXE, and FAILPROB.EXE for the tests), and its runs
# in DOSBox held to grenlix-dos on this system.
DOS_BUILD := build-dos

dos-build: deps
	@tools/install-deps dos
	@cmake -S . -B $(DOS_BUILD) -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/dos-i386.cmake >/dev/null
	@cmake --build $(DOS_BUILD) -j $(JOBS)

dos-test: dos-build build
	@python3 tests/runs/dosbox_runs.py --exe $(DOS_BUILD)/GRENLIX.EXE --probe $(DOS_BUILD)/FAILPROB.EXE \
	  --linux-build $(BUILD)/grenlix-dos --data-dir ../shared/data

# What sysops receive, in $(BUILD)/dist: the DOS and the Windows program as
# BBS software comes (GRLXD110.ZIP, GRLXW110.ZIP for version 1.10:
# GRENLIX.EXE, GRENLIX.TXT, FILE_ID.DIZ), the Debian package and the source
# tarball.
dist: package dos-build windows-build
	@tools/install-deps dist
	@tools/make-dist $(BUILD) $(DOS_BUILD) $(WINDOWS_BUILD)

dist-test: dist
	@python3 tests/package/dist_test.py --dist $(BUILD)/dist --linux-build $(BUILD)/grenlix-dos \
	  --find $(DOS_BUILD)/FIND.EXE --linux-build-win32 $(BUILD)/grenlix-win32 \
	  --probe $(WINDOWS_BUILD)/tests/win32/win32_failure_probe.exe --wine-prefix $(WINDOWS_BUILD)/wine-prefix-wow64 \
	  --data-dir ../shared/data

.PHONY: dos-build dos-test dist dist-test

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD) $(WINDOWS64_BUILD) $(DOS_BUILD)
