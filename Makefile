# The two commands of a fresh machine. Both install what is missing first.
# One job per core, and no more jobs than 2 GiB of available memory each (the sanitizer build's
# links are large).
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/MemAvailable/ {print int($$2 / 2097152)}' /proc/meminfo); \
          [ "$$m" -ge 1 ] 2>/dev/null || m=1; [ "$$m" -lt "$$n" ] && n=$$m; echo $$n)
# The demo quits itself once its battles are over; DEMO_SECONDS of game time is only a bound.
DEMO_SECONDS ?= 120
# WERROR=ON makes every compiler warning an error (CI turns it on).
WERROR ?= OFF

.PHONY: demo test setup bench

setup:
	bash tools/setup.sh

demo: setup
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DGAME_BUILD_TESTS=OFF -DGAME_BUILD_BENCH=OFF -DGAME_WERROR=$(WERROR)
	cmake --build build/release -j $(JOBS)
	./build/release/app/game --data build/release/demo/data --fast --seconds $(DEMO_SECONDS)

test: setup
	cmake -S . -B build/debug -DCMAKE_BUILD_TYPE=Debug -DGAME_SANITIZE=ON -DGAME_WERROR=$(WERROR)
	cmake --build build/debug -j $(JOBS)
	cd build/debug && ctest --output-on-failure -j $(JOBS)

# Every benchmark program in turn (Release build), each printing its ratios to its baselines.
# BENCH_ARGS go to each program, e.g. BENCH_ARGS=--benchmark_repetitions=5 for medians.
BENCH_ARGS ?=
bench: setup
	cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release -DGAME_BUILD_TESTS=OFF -DGAME_WERROR=$(WERROR)
	cmake --build build/rel -j $(JOBS)
	for b in build/rel/bench/bench_*; do echo "== $$b"; $$b $(BENCH_ARGS) || exit 1; done
