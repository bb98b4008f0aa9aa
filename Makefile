# Two commands do all the set-up on a fresh machine:
#   make run    the board on the bench
#   make test   every test (sanitized build; scenario tests on the release build too)
JOBS ?= $(shell nproc)
# Most tests wait on the bench far longer than they compute: more of them
# run at once than there are processors.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PY := /usr/bin/python3
# The sanitized build leaves out the benchmarks: the release build builds them.
# Both make warnings in product code errors (the fuzz build, with clang, does not).
SANITIZED := -DCMAKE_BUILD_TYPE=Debug -DVMB_SANITIZE=ON -DVMB_TESTS=ON -DVMB_BENCH=OFF -DVMB_WERROR=ON \
  -DVMB_RELEASE_BUILD=$(CURDIR)/build/run
FUZZ := -DCMAKE_BUILD_TYPE=Debug -DVMB_TESTS=OFF -DVMB_FUZZ=ON

.PHONY: all deps build run test bench fuzz clean test-builds test-build-run test-build-test test-build-fuzz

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
# The three builds of the tests (release, sanitized, fuzz) run side by side
# in one pool of JOBS jobs; the tests follow, then the fuzz targets.
test: deps
	$(MAKE) -j $(JOBS) test-builds
	# A test that fails fails the run: there is no second try. The failures'
	# output is repeated at the end, where a log's tail shows it.
	cd build/test && ctest -j $(TEST_JOBS) --output-on-failure --timeout 300 || \
	  { $(PY) $(CURDIR)/scripts/failed_tests.py . ; exit 1; }
	@scripts/fuzz-ci build/fuzz

test-builds: test-build-run test-build-test test-build-fuzz

# "+": the builds take their jobs from this make's pool.
test-build-run: build/run/Makefile
	+cmake --build build/run

test-build-test:
	cmake -S . -B build/test $(SANITIZED) >/dev/null
	+cmake --build build/test

test-build-fuzz:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(FUZZ) >/dev/null
	+cmake --build build/fuzz --target fuzz_all

bench: build
	$(PY) scripts/benchmarks.py --build build/run

fuzz: deps
	@scripts/fuzz-ci build/fuzz

clean:
	rm -rf build
