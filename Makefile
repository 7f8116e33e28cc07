# Two commands: `make run` (the demo on the simulator) and `make test` (build and run every test).
BUILD ?= build
SAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build run test test-sanitize fuzz bench clean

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

# Each fuzz target for FUZZ_SECONDS from the seeds in fuzz/seeds/NAME (new inputs go to the build
# folder; a crash leaves its input in $(FUZZ_BUILD)/crashes and fails the run).
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOMRA_WERROR=ON -DOMRA_FUZZ=ON -DOMRA_WITH_QT=OFF -DOMRA_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target image_fuzz scenario_fuzz update_fuzz
	mkdir -p $(FUZZ_BUILD)/crashes
	set -e; for t in image scenario update; do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	    ./$(FUZZ_BUILD)/fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=30 \
	    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/crashes/$$t- \
	    $(FUZZ_BUILD)/corpus/$$t fuzz/seeds/$$t; \
	done

# Speed, not correctness: the command layer, the update headless and in the window, whole
# program runs (see docs/performance.md). Best on an otherwise idle machine.
BENCH_ARGS ?= --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
bench: build
	./$(BUILD)/bench/omra_bench $(BENCH_ARGS)
	if [ -x ./$(BUILD)/bench/omra_bench_window ]; then \
	  QT_QPA_PLATFORM=offscreen ./$(BUILD)/bench/omra_bench_window $(BENCH_ARGS); fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
