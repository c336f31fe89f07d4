# make test       install dependencies, build, run every test
# make test-asan  the same with AddressSanitizer and UndefinedBehaviorSanitizer
# make bench      build optimised and run the benchmarks
# make demo       render a real photograph through host, plug-in, application and engine
JOBS ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: deps build test test-asan bench demo clean

deps:
	bash scripts/install-deps.sh

build: deps
	$(CMAKE) -S . -B build -G Ninja
	$(CMAKE) --build build -j $(JOBS)

test: build
	cd build && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: deps
	$(CMAKE) -S . -B build-asan -G Ninja -DVL_SANITIZE=ON
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 900

bench: deps
	$(CMAKE) -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-bench -j $(JOBS)
	for b in build-bench/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

demo: build
	bash scripts/demo.sh

clean:
	rm -rf build build-asan build-bench
