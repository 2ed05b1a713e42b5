# The two set-up commands: `make demo` and `make test`. Both install what is
# missing first, then build with CMake (which drives NASM for the DOS side).
# A build prints one line; its whole log is $(BUILD)/build.log, printed when
# the build fails.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build demo test bench bench-readme dist dosbox clean

all: build

setup:
	@sh tools/setup.sh

build: setup
	@sh tools/build.sh $(BUILD) $(JOBS)

demo: dist
	@sh tools/demo.sh $(BUILD)

test: build
	@sh tools/run_tests.sh $(BUILD) $(JOBS)

bench: build
	@$(BUILD)/bench/filter_bench
	@$(BUILD)/bench/image_bench $(BUILD)/bench/images
	@sh tools/bench_realdos.sh $(BUILD)

# Runs the benchmarks and writes their table into docs/bench.md.
bench-readme:
	@sh tools/bench_readme.sh $(BUILD)

dist: build
	@sh tools/make_dist.sh $(BUILD)

# Opens DOSBox in a window for a person to try the programs; never part of
# `make test`.
dosbox: build
	@sh tools/dosbox.sh $(BUILD)

clean:
	rm -rf $(BUILD)
