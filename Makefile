# Front door: make, make test, make demo, make install PREFIX=..., make uninstall, make asan
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all test test-fast demo install uninstall asan tsan bench clean

all:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DTOLVU_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target tolvu

test:
	cmake -S . -B $(BUILD)-test -DCMAKE_BUILD_TYPE=Release -DTOLVU_TESTS=ON >/dev/null
	cmake --build $(BUILD)-test -j $(JOBS)
	cd $(BUILD)-test && ctest --output-on-failure -j $(JOBS)

test-fast:
	cmake -S . -B $(BUILD)-test -DCMAKE_BUILD_TYPE=Release -DTOLVU_TESTS=ON >/dev/null
	cmake --build $(BUILD)-test -j $(JOBS)
	cd $(BUILD)-test && ctest --output-on-failure -j $(JOBS) -LE slow

asan:
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_SANITIZE=ON -DTOLVU_TESTS=ON >/dev/null
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

# The fast tests under ThreadSanitizer: codecs on several threads share nothing.
tsan:
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVU_SANITIZE_THREAD=ON -DTOLVU_TESTS=ON >/dev/null
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && ctest --output-on-failure -j $(JOBS) -LE slow

demo: all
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
	cmake --build $(BUILD) -j $(JOBS) --target tolvu
	cmake --install $(BUILD)

# Removes what the last make install from $(BUILD) put in place.
uninstall:
	cmake -DMANIFEST=$(abspath $(BUILD))/install_manifest.txt -P tools/uninstall.cmake

clean:
	rm -rf $(BUILD) $(BUILD)-test $(BUILD)-asan $(BUILD)-tsan
