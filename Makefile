# Front door: `make` builds, `make run` shows the advertisement, `make check`
# runs every test, `make bench` measures. Only scripts/install-deps.sh installs.

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
JOBS ?= $(shell nproc)
# A folder of the WebAssembly core test suite's .wast files, for the tests
# that run them through the 8086 translator (the plain build's only).
WASM_TESTSUITE ?=

.PHONY: all deps build run capture check test sanitize bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

build:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DMORVIK_WASM_TESTSUITE=$(WASM_TESTSUITE) > /dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/morvik-ad

# A screenshot of the advertisement, made headless.
capture: build
	@$(BUILD_DIR)/morvik-capture --key 1:Space --snapshot 1:screenshot
	@echo "screenshot/screen.png"

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

sanitize:
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DMORVIK_SANITIZE=ON > /dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

check: test sanitize

# Side by side in one period: CPU of each display against DOSBox, and the
# micro-benchmarks. Measures only; nothing here passes or fails on a time.
bench: build
	@bash bench/run.sh $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)
