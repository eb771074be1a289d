# The two commands: `make run` builds and starts Dorvane, `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)

# The C++ sources, laid out by the project's .clang-format.
CXX_SOURCES = $(shell find core shell host tests tools bench -name '*.cpp' -o -name '*.hpp')
CLANG_FORMAT ?= clang-format-14

.PHONY: all deps build run demo test test-asan check-format format bench fuzz clean

all: build

deps:
	scripts/install-deps.sh build

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

# Careful: this is the real program. Unless Esc is pressed, it powers the machine off after
# 15 seconds. `make demo` is the safe way to try it.
run: build
	$(BUILD)/host/dorvane-pc

# The same program with recording fakes of `systemctl` and `xdg-open` first on PATH, on a
# session bus of its own and without the system bus, so that it never reaches another Dorvane.
demo: build
	scripts/demo.sh $(BUILD)/host/dorvane-pc

test:
	scripts/install-deps.sh test
	$(MAKE) check-format
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j$(JOBS)
	$(MAKE) test-asan

# The tests that need no display, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDORVANE_SANITIZE=ON -DDORVANE_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure --no-tests=error -j$(JOBS) -L unit

check-format:
	$(CLANG_FORMAT) --dry-run --Werror $(CXX_SOURCES)

format:
	$(CLANG_FORMAT) -i $(CXX_SOURCES)

bench:
	scripts/install-deps.sh bench
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DDORVANE_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS)
	bench/run.sh $(BUILD)

# Coverage-guided fuzzing of every place where outside bytes enter, with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer: each target runs FUZZ_SECONDS from its seeds
# in tests/fuzz/corpus/<target>/.
fuzz:
	scripts/install-deps.sh fuzz
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DDORVANE_FUZZ=ON -DDORVANE_TESTS=OFF -DDORVANE_BENCH=OFF
	cmake --build $(BUILD_FUZZ) -j$(JOBS) --target dorvane-fuzz
	tests/fuzz/run.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BUILD_FUZZ)
