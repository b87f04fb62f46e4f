# The commands a newcomer needs; CMake with Ninja does the work.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all run check bench clean

all: $(BUILD)/build.ninja
	cmake --build $(BUILD)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

# The program on the simulated board, with the sample LED blinker loaded.
# The simulated chip keeps its flash in $(BUILD)/sim-chip.bin between runs.
run: all
	$(BUILD)/console/karvo --port sim,flash=$(BUILD)/sim-chip.bin samples/blink.rom

# Every test, ending with CTest's summary line.
check: all
	ctest --test-dir $(BUILD) --output-on-failure -j$$(nproc)

# Benchmarks (not part of the tests).
bench:
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVO_BENCH=ON -DKARVO_TESTS=OFF
	cmake --build $(BUILD)-bench
	$(BUILD)-bench/bench/karvo_bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
