# The two set-up commands of the README: `make demo` and `make test`.
# Both install what is missing (apt, as root), configure and build first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test sanitize release fuzz fuzz-run demo format format-check clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build format-check
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# clang with AddressSanitizer and UndefinedBehaviorSanitizer over the unit and
# end-to-end tests (the spawned binary is instrumented too). CI runs it after
# `make test`.
SANITIZE_BUILD ?= build-sanitize
sanitize: deps
	@CXX=clang++ cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
		>/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600 -E peer_tests

# The libFuzzer targets of fuzz/ (clang, with ASan and UBSan), built against
# the same sources as the program; `make fuzz-run` gives each a short run on
# its seeds, as CI does. fuzz/README.md says how to run them for hours.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 25
fuzz: deps
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
		-DQUARN_FUZZ=ON -DQUARN_TESTS=OFF \
		-DCMAKE_CXX_FLAGS="-O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
		>/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

fuzz-run: fuzz
	@bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The build to install: optimised, the C++ runtime linked in. CI builds all of
# it (tests and benchmarks too, as `cmake -DCMAKE_BUILD_TYPE=Release` does) with
# g++ and warnings as errors, so that the build a user reaches for first
# cannot break unnoticed. The binary is $(RELEASE_BUILD)/quarn.
RELEASE_BUILD ?= build-release
RELEASE_TARGETS ?= quarn
release: deps
	@cmake -S . -B $(RELEASE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_WERROR=ON \
		>/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target $(RELEASE_TARGETS)

demo: build
	@bash scripts/demo.sh $(BUILD)

format:
	@bash scripts/format.sh fix

format-check:
	@bash scripts/format.sh check

clean:
	@rm -rf $(BUILD) $(SANITIZE_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD)
