# The two commands of a fresh machine: `make test`, and later `make run`.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_GEN := -G Ninja

.PHONY: test run test-be test-arm bench fuzz modules-check deps clean

# ctest in the build folder $(1), then how many tests skipped and why; ctest's
# status is the target's.
define run_ctest
cd $(1) && rm -f ctest-results.xml && status=0 && \
    { ctest --output-on-failure -j $(JOBS) --output-junit ctest-results.xml || status=$$?; } && \
    python3 $(CURDIR)/scripts/skipped-tests ctest-results.xml && exit $$status
endef

deps:
	scripts/install-deps

test: deps
	cmake -S . -B build/test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	    -DMRV_SANITIZE=ON -DMRV_WERROR=ON
	cmake --build build/test -j $(JOBS)
	$(call run_ctest,build/test)

# talvor in the foreground on a fresh simulated board (PROFILE=normal, the default: the TDMA
# remote that acquires the simulated hub's network; or boot|scpc|error;
# its console on 127.0.0.1:CONSOLE_PORT, its NMS link on
# 127.0.0.1:TLS_PORT, its UDP query responder on 127.0.0.1:UDP_PORT); Ctrl-C stops it. KEEP_ROOT=1 starts again on the board
# of the last run, with what that run saved. RECOVERY=1 (with PROFILE=normal) runs the recovery stack.
# NETNS=1 (with PROFILE=normal or scpc) runs the remote between network namespaces of its own
# (named NETNS_PREFIX modem, lan and hub), a LAN host and the hub's network; see the README.
PROFILE ?= normal
CONSOLE_PORT ?= 2323
TLS_PORT ?= 2494
UDP_PORT ?= 1492
KEEP_ROOT ?= 0
RECOVERY ?= 0
NETNS ?= 0
NETNS_PREFIX ?=
run: deps
	cmake -S . -B build/run $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMRV_TESTS=OFF
	cmake --build build/run -j $(JOBS) --target talvor simboard peek poke dmdread dmdwrite stampcat \
		talvor_monitor cpuwarden
	KEEP_ROOT=$(KEEP_ROOT) RECOVERY=$(RECOVERY) NETNS=$(NETNS) NETNS_PREFIX=$(NETNS_PREFIX) \
		scripts/run-talvor build/run $(PROFILE) $(CONSOLE_PORT) $(TLS_PORT) $(UDP_PORT)

# The same tests cross-built for a big-endian CPU (s390x) and run under qemu-user.
test-be:
	scripts/install-deps --be
	cmake -S . -B build/be $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake -DMRV_GTEST_FROM_SOURCE=ON \
	    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	    -DMRV_SANITIZE=OFF -DMRV_WERROR=ON
	cmake --build build/be -j $(JOBS)
	$(call run_ctest,build/be)

# The same tests cross-built for a 32-bit ARM CPU (armhf) and run under qemu-user,
# with UBSan checking alignment, since the emulator does not trap an unaligned load.
test-arm:
	scripts/install-deps --arm
	cmake -S . -B build/arm $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake -DMRV_GTEST_FROM_SOURCE=ON \
	    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	    -DMRV_SANITIZE=OFF -DMRV_UBSAN=ON -DMRV_WERROR=ON
	cmake --build build/arm -j $(JOBS)
	$(call run_ctest,build/arm)

# The kernel modules built out of tree with kbuild against Debian's kernel headers,
# for amd64 and for 32-bit ARM, warnings as errors; nothing is loaded.
modules-check:
	scripts/install-deps --kernel
	scripts/modules-check

bench:
	scripts/install-deps --bench
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	    -DMRV_TESTS=OFF -DMRV_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@set -e; for b in build/bench/bench/*_bench; do echo "== $$b"; $$b; done

fuzz:
	scripts/install-deps --fuzz
	cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	    -DMRV_TESTS=OFF -DMRV_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@set -e; for f in build/fuzz/fuzz/*_fuzz; do \
	    name=$$(basename $$f); corpus=build/fuzz/corpus/$$name; mkdir -p $$corpus; \
	    seeds=$$(find . -path ./build -prune -o -type d -name "$${name}_corpus" -print | head -1); \
	    echo "== $$name for $(FUZZ_SECONDS) s"; \
	    $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$corpus $$seeds; \
	done

clean:
	rm -rf build
