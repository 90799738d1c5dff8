# The commands: `make run` (install, build, start the show) and `make test` (install, build,
# run every test). ARGS passes arguments to the show:
# make run ARGS=/m
BUILD   ?= build
ASAN    ?= build-asan
JOBS    ?= $(shell nproc)
ARGS    ?=
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

.PHONY: run test build build-asan deps format format-check

# The packages each command needs (sections of scripts/packages.txt).
deps:
	@scripts/setup build package test

# The developers' build: the show, capture, the tests and the benchmarks.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DDEMO_WERROR=ON
	@cmake --build $(BUILD) -j$(JOBS)
	@ln -sf $(BUILD)/compile_commands.json compile_commands.json

build-asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DDEMO_SANITIZE=ON \
	  -DBUILD_TESTING=ON -DDEMO_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	@cmake --build $(ASAN) -j$(JOBS)

# The show alone: no test tools are installed or built.
run:
	@scripts/setup build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DDEMO_WERROR=ON
	@cmake --build $(BUILD) -j$(JOBS)
	@cd $(BUILD) && ./demo $(ARGS)

test: format-check build build-asan
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j$(JOBS) -L sanitize

format:
	@scripts/setup test
	clang-format -i $(SOURCES)

format-check:
	@scripts/setup test
	@clang-format --dry-run -Werror $(SOURCES)
