# make test       install dependencies, build, run every test
# make test-asan  the same with AddressSanitizer and UndefinedBehaviorSanitizer
# make test-tsan  every test with ThreadSanitizer (build-tsan, OpenMP regions compiled out:
#                 the OpenMP runtime is not instrumented); TSAN_TESTS=regex runs only the
#                 tests whose names match
# make bench      build optimised and run the benchmarks (OpenMP threads sleeping when idle,
#                 as the plug-in starts the application, unless OMP_WAIT_POLICY is set)
# make demo       render a real photograph through host, plug-in, application and engine
# make fuzz       build the libFuzzer targets (clang) in build-fuzz and run each on its seed
#                 corpus for FUZZ_SECONDS seconds (new inputs go to build-fuzz/corpus; the
#                 image loader's hostile seeds are made in build-fuzz/seeds); a finding
#                 does not stop the others, and the end lists each target's findings
#                 (build-fuzz/TARGET-crash-..., -timeout-, -oom-, -leak-)
JOBS ?= $(shell nproc)
CMAKE ?= cmake

FUZZ_SECONDS ?= 30
FUZZERS = image_load_fuzzer action_file_fuzzer preset_fuzzer preset_file_fuzzer effect_fuzzer

.PHONY: deps build test test-asan test-tsan bench demo fuzz clean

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

# A process under the race detector takes several times its usual memory: fewer at once.
TSAN_JOBS ?= 8
TSAN_TESTS ?= .
# Qt, GLib and X11 are not instrumented: their own locks are invisible to the race detector,
# so only accesses made from instrumented code (ours) are judged.
test-tsan: export TSAN_OPTIONS := ignore_noninstrumented_modules=1 $(TSAN_OPTIONS)
test-tsan: deps
	$(CMAKE) -S . -B build-tsan -G Ninja -DVL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(TSAN_JOBS) --timeout 1800 -R '$(TSAN_TESTS)'

bench: deps
	$(CMAKE) -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-bench -j $(JOBS)
	for b in build-bench/bench/*_bench; do echo "== $$b"; OMP_WAIT_POLICY=$${OMP_WAIT_POLICY:-passive} $$b || exit 1; done

# The demo needs only the engine, the application, the plug-in and the host.
DEMO_TARGETS = vlisorbel30 varnelsorbel3 sorbelfilter sorbelhost

demo: deps
	$(CMAKE) -S . -B build -G Ninja
	$(CMAKE) --build build -j $(JOBS) --target $(DEMO_TARGETS)
	bash scripts/demo.sh

fuzz: deps
	$(CMAKE) -S . -B build-fuzz -G Ninja -DVL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	$(CMAKE) --build build-fuzz -j $(JOBS) --target fuzzers
	build-fuzz/fuzz/make_image_seeds build-fuzz/seeds/image_load_fuzzer
	touch build-fuzz/fuzz-start; found=; \
	for f in $(FUZZERS); do \
	  echo "== $$f"; mkdir -p build-fuzz/corpus/$$f build-fuzz/seeds/$$f; \
	  build-fuzz/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/$$f- -print_final_stats=1 \
	    build-fuzz/corpus/$$f fuzz/corpus/$$f build-fuzz/seeds/$$f \
	  || found="$$found  $$f (exit $$?):$$(find build-fuzz -maxdepth 1 -name "$$f-*" -newer build-fuzz/fuzz-start -printf ' %p')\n"; \
	done; \
	if [ -n "$$found" ]; then printf '== findings\n%b' "$$found"; exit 1; fi; \
	echo "== no findings: $(FUZZERS)"

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
