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

clean:
	rm -rf $(BUILD)
