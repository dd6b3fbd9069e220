# Front door: make, make test, make demo, make install PREFIX=..., make uninstall, make asan
# (CI tiers: make test, make asan CTEST_ARGS='-LE slow', make tsan, make clang-werror;
# make test-slow for the slow label, fuzz smoke included). The targets that
# need more than the build has first run tools/install_deps.sh, which
# installs the Debian packages a fresh machine lacks.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test test-fast test-slow demo install uninstall asan tsan bench clean fuzz fuzz-smoke clang-werror

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTOLVU_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target tolvu

# The default tier: every test outside the slow label.
test:
	bash tools/install_deps.sh test
	cmake -S . -B $(BUILD)-test -DCMAKE_BUILD_TYPE=Release -DTOLVU_TESTS=ON >/dev/null
	cmake --build $(BUILD)-test -j $(JOBS)
	cd $(BUILD)-test && ctest --output-on-failure -j $(JOBS) -LE slow

# An older name of make test, kept for habits and scripts.
test-fast: test

asan:
	bash tools/install_deps.sh test
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_SANITIZE=ON -DTOLVU_TESTS=ON >/dev/null
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The fast tests under ThreadSanitizer: codecs on several threads share nothing.
tsan:
	bash tools/install_deps.sh test
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_SANITIZE_THREAD=ON -DTOLVU_TESTS=ON >/dev/null
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && ctest --output-on-failure -j $(JOBS) -LE slow

# The slow label: long inputs, corpora, level 8, and the fuzz smoke run
# (every fuzz target for 60 s), which needs clang.
test-slow:
	bash tools/install_deps.sh slow
	cmake -S . -B $(BUILD)-test -DCMAKE_BUILD_TYPE=Release -DTOLVU_TESTS=ON >/dev/null
	cmake --build $(BUILD)-test -j $(JOBS)
	cd $(BUILD)-test && ctest --output-on-failure -j $(JOBS) -L slow

# --- fuzzing and the clang build (tests/fuzz/README.md) ---
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60

# The libFuzzer targets, built by clang with ASan and UBSan in a build of
# their own.
fuzz:
	bash tools/install_deps.sh ci
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_FUZZ=ON -DTOLVU_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Every target at once for FUZZ_SECONDS; fails on any finding.
fuzz-smoke: fuzz
	bash tools/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Everything, tests included, built by clang with warnings as errors (not run).
clang-werror:
	bash tools/install_deps.sh ci
	CXX=clang++ cmake -S . -B $(BUILD)-clang -DCMAKE_BUILD_TYPE=Release -DTOLVU_TESTS=ON -DCMAKE_CXX_FLAGS=-Werror >/dev/null
	cmake --build $(BUILD)-clang -j $(JOBS)

# On a fresh machine the packages come first, hence all after them.
demo:
	bash tools/install_deps.sh build
	$(MAKE) --no-print-directory all
	sh tools/demo.sh $(BUILD)/tolvu

# Calgary and the mixed corpus against the usual alternatives; tables in
# $(BUILD)/bench, chart in doc/bench.svg and doc/bench.png (see bench/all.sh
# for CORPORA, CALGARY_LEVELS, MIXED_LEVELS, INSTALL_PEERS)
bench: all
	bash bench/all.sh $(BUILD)/tolvu

# DESTDIR=... stages the tree elsewhere (as packagers do); the program finds
# its dictionaries relative to itself, so the prefix is not built in.
install:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTOLVU_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(abspath $(PREFIX)) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD)

# Removes what the last make install from $(BUILD) put in place.
uninstall:
	cmake -DMANIFEST=$(abspath $(BUILD))/install_manifest.txt -P tools/uninstall.cmake

clean:
	rm -rf $(BUILD) $(BUILD)-test $(BUILD)-asan $(BUILD)-tsan $(BUILD)-clang $(FUZZ_BUILD)
