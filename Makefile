# Two commands do all the set-up on a fresh machine:
#   make run    the board on the bench
#   make test   every test (sanitized build; scenario tests on the release build too)
JOBS ?= $(shell nproc)
PY := /usr/bin/python3

.PHONY: all deps build run test bench fuzz clean

all: build

deps:
	@scripts/setup

build/run/Makefile: | deps
	cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMB_TESTS=OFF -DVMB_WERROR=ON

build: build/run/Makefile
	cmake --build build/run -j $(JOBS)

run: build
	$(PY) scripts/bench.py --build build/run

# The scenario tests run on the sanitized build and on the build that ships.
test: build
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DVMB_SANITIZE=ON -DVMB_TESTS=ON -DVMB_WERROR=ON \
	  -DVMB_RELEASE_BUILD=$(CURDIR)/build/run
	cmake --build build/test -j $(JOBS)
	# A test that fails fails the run: there is no second try.
	cd build/test && ctest -j $(JOBS) --output-on-failure --timeout 300
	@scripts/fuzz-ci build/fuzz

bench: build
	$(PY) scripts/benchmarks.py --build build/run

fuzz: deps
	@scripts/fuzz-ci build/fuzz

clean:
	rm -rf build
