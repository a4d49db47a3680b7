# The project's front door: make run (the gateway's demo), make test (all tests),
# make dist (the playtesters' setup and portable zip in dist/).
.PHONY: all deps build test run dist clean

all: build

deps:
	scripts/install-deps

build: deps
	scripts/build

test: build
	scripts/test

run: build
	scripts/demo

dist: deps
	scripts/dist

clean:
	rm -rf build dist
