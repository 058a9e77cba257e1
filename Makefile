# Front door for newcomers and CI. `make test` installs, builds and tests.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run demo bench clean

deps:
	bash tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Starts the program on the network this machine is on: it broadcasts
# discovery probes there. Use it only on the loudspeakers' own network.
run: build
	$(BUILD)/src/app/zefo-updater

clean:
	rm -rf $(BUILD)
