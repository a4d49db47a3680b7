# The project's front door: make run (the gateway's demo), make test (all tests),
# make fuzz (the fuzz targets, FUZZ_SECONDS each), make bench (the
# benchmarks), make dist (the playtesters' setup and portable zip in dist/,
# both bitnesses, and the library's Debian package), make dist-deb (only the
# library's Debian package).
.PHONY: all deps build test fuzz bench run dist dist-deb clean

all: build

deps:
	scripts/install-deps

build: deps
	scripts/build

# scripts/test builds what it runs: the Windows suites start once the Windows
# programs are built, and the native trees compile beside them.
test: deps
	scripts/test

# Every fuzz target for FUZZ_SECONDS seconds each (default 60).
FUZZ_SECONDS ?= 60
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz

bench: deps
	scripts/bench

# The demo builds only what it shows (scripts/demo), not every test.
run: deps
	scripts/demo

dist: deps
	scripts/dist

# Only what the library's package needs, not the Windows tool chain.
dist-deb:
	scripts/install-deps --library
	scripts/dist-deb

clean:
	rm -rf build dist
