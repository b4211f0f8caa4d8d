# Thin wrapper: CMake builds, CTest tests. Every target installs what a fresh
# Debian machine lacks first.
BUILD := build
JOBS := $(shell nproc)
ARGS ?=

.PHONY: all deps build run test clean

all: build

deps:
	@tools/install-deps base

build: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Without ARGS: the sample nodelist's information file. With ARGS: grenlix with
# those words, run from the repository's root (names are relative: a word that
# starts with "/" is a switch).
run: build
ifeq ($(strip $(ARGS)),)
	@$(BUILD)/grenlix samples/sample.nodelist $(BUILD)/sample.inf /O; \
	  status=$$?; [ $$status -eq 0 ] && cat $(BUILD)/sample.inf; exit $$status
else
	@$(BUILD)/grenlix $(ARGS)
endif

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Times the three executables in each mode against wc -l and an awk program on
# a generated nodelist of about 100 MB (kept in $(BUILD)/bench for later runs),
# and prints the table and the peak memory at 1 MB and 1 GB. Slow: not part of
# make test. BENCH_ARGS passes options to bench/bench.py (--rounds N, ...).
BENCH_ARGS ?=
bench: build
	@cmake --build $(BUILD) --target run_measured >/dev/null
	@python3 bench/bench.py --build $(BUILD) $(BENCH_ARGS)

# The Debian package, in $(BUILD); it installs what cmake --install does.
package: build
	@cmake --build $(BUILD) --target package

.PHONY: bench package

clean:
	rm -rf $(BUILD)
