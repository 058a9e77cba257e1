# Front door for newcomers and CI. `make test` installs, builds and tests.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run demo bench clean format-check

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

# Shows the program on a simulated LAN of 8 loudspeakers and an update server
# (tools/scenarios/mixed8.json), built from network namespaces, so nothing
# reaches the real network. Needs Linux and root: sudo is used when you are
# not root, and the program then runs as you on your X11 or Wayland display.
# DEMO_CMD runs another command in the LAN instead, e.g. DEMO_CMD=/bin/bash.
DEMO_SCENARIO ?= tools/scenarios/mixed8.json
DEMO_CMD ?= $(abspath $(BUILD))/src/app/zefo-updater
demo: build
	@[ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] || echo "demo: no DISPLAY or WAYLAND_DISPLAY set; the window needs one" >&2
	@if [ "$$(id -u)" -eq 0 ]; then \
	  tools/lan/run-in-lan.sh --scenario $(DEMO_SCENARIO) -- $(DEMO_CMD); \
	else \
	  command -v sudo >/dev/null || { echo "demo: needs root; run it as root or install sudo" >&2; exit 1; }; \
	  if [ -z "$$XAUTHORITY" ] && [ -f "$$HOME/.Xauthority" ]; then export XAUTHORITY="$$HOME/.Xauthority"; fi; \
	  sudo --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR \
	    tools/lan/run-in-lan.sh --scenario $(DEMO_SCENARIO) --user "$$(id -un)" -- $(DEMO_CMD); \
	fi

# Every benchmark, each figure beside its baseline from the same run, in one
# table at the end (tools/bench/run-all.sh). Release build of its own. The
# simulated-LAN ones (discovery, download, update run) need root and are
# skipped otherwise. Other rounds: make bench BENCH_ROUNDS=3 BENCH_MICRO_TIME=2
BENCH_BUILD ?= build-bench
BENCH_ROUNDS ?= 5
BENCH_MICRO_TIME ?= 0.5
BENCH_LIMIT ?= 300
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target tools/bench/all
	tools/bench/run-all.sh --build $(BENCH_BUILD) --rounds $(BENCH_ROUNDS) --micro-time $(BENCH_MICRO_TIME) \
	  --limit $(BENCH_LIMIT)

# Hardening runs, each in its own build folder. fuzz: every libFuzzer target
# for FUZZ_SECONDS (clang, ASan+UBSan, build-fuzz). sanitize: the test suite
# but the e2e label under ASan+UBSan (build-asan). tsan: the threaded tests
# under ThreadSanitizer (build-tsan).
FUZZ_SECONDS ?= 60
.PHONY: fuzz sanitize tsan
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) bash fuzz/run-fuzz.sh

sanitize: deps
	JOBS=$(JOBS) bash tools/sanitizers/run-asan.sh

tsan: deps
	JOBS=$(JOBS) bash tools/sanitizers/run-tsan.sh

# Fault runs with the real window in the simulated LAN (faults.json): every
# device and update-server fault and garbage on the discovery port, one table
# of what the user sees (about 4 minutes; FAULTS_ARGS=--quick for 40 s,
# --skip-long leaves out the 90-second installation stall). load: 120
# devices discovered and 40 updated at once. Both need root.
FAULTS_ARGS ?=
LOAD_UPDATES ?= 40
.PHONY: faults load
faults: configure
	cmake --build $(BUILD) -j $(JOBS) --target fault_runs
	tools/faults/run.sh $(BUILD) $(FAULTS_ARGS)

load: configure
	cmake --build $(BUILD) -j $(JOBS) --target fault_runs
	tools/faults/run.sh $(BUILD) --load --updates $(LOAD_UPDATES)

# The Debian package (packaging/): the shipped programs in a Release build of
# their own (PACKAGE_BUILD), built for ZEFO_UPDATE_SERVER_HOST when given.
# package-check: lintian and the validators, then installs it, runs it (in
# network namespaces only) and removes it again; needs root, and the default
# host, which the simulated LAN answers for.
PACKAGE_BUILD ?= build-package
.PHONY: package package-check
package:
	bash tools/install-deps.sh --packaging
	JOBS=$(JOBS) ZEFO_UPDATE_SERVER_HOST=$(ZEFO_UPDATE_SERVER_HOST) \
	  bash packaging/build-package.sh $(PACKAGE_BUILD)

package-check: package
	bash packaging/check-package.sh $(PACKAGE_BUILD)/zefo-updater_*.deb

# Every tracked C++ file as clang-format makes it (tools/check-format.sh --fix formats).
format-check: deps
	bash tools/check-format.sh

clean:
	rm -rf $(BUILD)
