# The project's front door: make run (the gateway's demo), make test (all tests).
.PHONY: all deps build test run clean

all: build

deps:
	scripts/install-deps

build: deps
	scripts/build

test: build
	scripts/test

run: build
	scripts/demo

clean:
	rm -rf build dist
