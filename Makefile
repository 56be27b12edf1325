# Dorvo: `make run` builds and starts the reader, `make test` runs every test.
# Both set up what is missing first (Debian packages, npm packages) and build incrementally.

BUILD := build
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
FILE ?=

.PHONY: run test bench setup unit unit-asan unit-windows e2e-windows e2e-windows-if-sdk fuzz page e2e release dev asan \
  windows webview2 clean

setup:
	@bash scripts/setup.sh

# One configure per build folder; ninja then rebuilds only what changed.
$(BUILD)/%/build.ninja:
	@mkdir -p $(BUILD)
	cmake -S . -B $(BUILD)/$* $(CMAKE_GEN) $(CMAKE_ARGS_$*) >/dev/null

CMAKE_ARGS_release := -DCMAKE_BUILD_TYPE=Release -DDORVO_TESTS=OFF
CMAKE_ARGS_dev := -DCMAKE_BUILD_TYPE=Debug -DDORVO_DEV=ON
CMAKE_ARGS_asan := -DCMAKE_BUILD_TYPE=Debug -DDORVO_DEV=ON -DDORVO_SANITIZE=ON

# The Windows program, cross-built with mingw-w64 (a development build, like build/dev).
CMAKE_ARGS_windows := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug -DDORVO_DEV=ON

release dev asan: %: setup $(BUILD)/%/build.ninja
	@bash scripts/ui-libs.sh
	@cmake --build $(BUILD)/$* -j $(JOBS)

# The SDK comes before the folder is configured, which looks for it once.
windows: setup webview2 $(BUILD)/windows/build.ninja
	@bash scripts/ui-libs.sh
	@cmake --build $(BUILD)/windows -j $(JOBS)

webview2:
	@bash scripts/webview2/restore.sh

unit: dev
	@cd $(BUILD)/dev && ctest -j $(JOBS) --output-on-failure --timeout 300

unit-asan: asan
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 300

# The portable unit tests and those of the Win32 backend, built for Windows and run under Wine;
# they need mingw-w64 and Wine only, not the WebView2 SDK.
# A test program that dies while other threads live can still end with status 0 under Wine; the
# report, written only once every test has run, tells a finished run from a crashed one.
unit-windows: setup $(BUILD)/windows/build.ninja
	@bash scripts/ui-libs.sh
	@cmake --build $(BUILD)/windows -j $(JOBS) --target dorvo_unit_tests
	@rm -f $(BUILD)/windows/unit-report.xml
	@bash scripts/wine-run.sh $(BUILD)/windows $(BUILD)/windows/tests/unit/dorvo_unit_tests.exe \
	  --gtest_brief=1 --gtest_output=xml:$(BUILD)/windows/unit-report.xml
	@[ -f $(BUILD)/windows/unit-report.xml ] || { echo "unit-windows: the tests ended before their report"; exit 1; }

# dorvo.exe itself under Wine, which has no WebView2 runtime: the question that asks for it, its
# "No", and a second start meanwhile (tests/wine/program.sh). It needs the WebView2 SDK.
e2e-windows: windows
	@[ -f $(BUILD)/windows/dorvo.exe ] || { echo "e2e-windows: no dorvo.exe, since the WebView2 SDK is missing"; exit 1; }
	@bash tests/wine/program.sh $(BUILD)/windows

# In `make test` only where the SDK can be had: a machine without the dotnet client (Debian has
# none) or without the package skips it, saying so.
e2e-windows-if-sdk:
	@if ! command -v dotnet >/dev/null 2>&1; then \
	  echo "e2e-windows: skipped: no dotnet client to restore the WebView2 SDK that dorvo.exe is built with"; \
	elif ! bash scripts/webview2/restore.sh; then \
	  echo "e2e-windows: skipped: the WebView2 SDK could not be restored"; \
	else \
	  $(MAKE) --no-print-directory e2e-windows; \
	fi

# Fuzzing with libFuzzer for a bounded time per target, from the committed seeds.
FUZZ_SECONDS ?= 20
FUZZ_TARGETS := fuzz_message fuzz_serve fuzz_upload fuzz_datafile
fuzz: setup
	@bash scripts/ui-libs.sh
	@[ -f $(BUILD)/fuzz/build.ninja ] || CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVO_DEV=ON -DDORVO_FUZZ=ON >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  corpus=$(BUILD)/fuzz/corpus/$$t; mkdir -p $$corpus; \
	  $(BUILD)/fuzz/tests/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=4096 -print_final_stats=0 \
	    $$corpus tests/fuzz/corpus/$${t#fuzz_} 2>$(BUILD)/fuzz/$$t.log \
	    || { tail -40 $(BUILD)/fuzz/$$t.log; echo "fuzz: $$t failed"; exit 1; }; \
	  echo "fuzz: $$t $$(grep -o 'Done [0-9]* runs' $(BUILD)/fuzz/$$t.log)"; \
	done

# Page tests: node's test runner drives Debian's Chromium through playwright-core.
page: setup
	@bash scripts/ui-libs.sh
	@files=$$(ls tests/page/*.test.mjs 2>/dev/null); \
	  if [ -n "$$files" ]; then node --test --test-concurrency=2 $$files; fi

# The real program under Xvfb (the tests start their own display).
e2e: dev
	@node --test --test-concurrency=1 tests/e2e/*.test.mjs

test: unit unit-asan unit-windows e2e-windows-if-sdk fuzz page e2e

# Benchmarks print figures; they are not tests. An optimised build with the test helpers.
bench: setup $(BUILD)/bench/build.ninja
	@bash scripts/ui-libs.sh
	@cmake --build $(BUILD)/bench -j $(JOBS) --target host_bench dorvo
	$(BUILD)/bench/bench/host_bench

CMAKE_ARGS_bench := -DCMAKE_BUILD_TYPE=Release -DDORVO_DEV=ON

run: release
	$(BUILD)/release/dorvo $(FILE)

clean:
	rm -rf $(BUILD)
