# Dorvo: `make run` builds and starts the reader, `make test` runs every test.
# Both set up what is missing first (Debian packages, npm packages) and build incrementally.

BUILD := build
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
FILE ?=

.PHONY: run test setup unit unit-asan page release dev asan clean

setup:
	@bash scripts/setup.sh

# One configure per build folder; ninja then rebuilds only what changed.
$(BUILD)/%/build.ninja:
	@mkdir -p $(BUILD)
	cmake -S . -B $(BUILD)/$* $(CMAKE_GEN) $(CMAKE_ARGS_$*) >/dev/null

CMAKE_ARGS_release := -DCMAKE_BUILD_TYPE=Release -DDORVO_TESTS=OFF
CMAKE_ARGS_dev := -DCMAKE_BUILD_TYPE=Debug -DDORVO_DEV=ON
CMAKE_ARGS_asan := -DCMAKE_BUILD_TYPE=Debug -DDORVO_DEV=ON -DDORVO_SANITIZE=ON

release dev asan: %: setup $(BUILD)/%/build.ninja
	@bash scripts/ui-libs.sh
	@cmake --build $(BUILD)/$* -j $(JOBS)

unit: dev
	@cd $(BUILD)/dev && ctest -j $(JOBS) --output-on-failure --timeout 300

unit-asan: asan
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 300

# Page tests: node's test runner drives Debian's Chromium through playwright-core.
page: setup
	@bash scripts/ui-libs.sh
	@files=$$(ls tests/page/*.test.mjs 2>/dev/null); \
	  if [ -n "$$files" ]; then node --test --test-concurrency=2 $$files; fi

test: unit unit-asan page

run: release
	$(BUILD)/release/dorvo $(FILE)

clean:
	rm -rf $(BUILD)
