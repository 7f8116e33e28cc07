# Two commands: `make run` (the demo on the simulator) and `make test` (build and run every test).
BUILD ?= build
SAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test test-sanitize bench clean

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMRA_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/app/omraflash-sim --console $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOMRA_WERROR=ON -DOMRA_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# Speed, not correctness: the command layer, the update headless and in the window, whole
# program runs (see docs/performance.md). Best on an otherwise idle machine.
BENCH_ARGS ?= --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
bench: build
	./$(BUILD)/bench/omra_bench $(BENCH_ARGS)
	if [ -x ./$(BUILD)/bench/omra_bench_window ]; then \
	  QT_QPA_PLATFORM=offscreen ./$(BUILD)/bench/omra_bench_window $(BENCH_ARGS); fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
