# The commands: `make run` (install, build, start the show), `make test` (install, build, run
# every test) and `make package` (the Debian package). ARGS passes arguments to the show:
# make run ARGS=/m. `make web` builds the show as a web page, `make web-serve` serves it here.
BUILD   ?= build
WEB     ?= build-web
ASAN    ?= build-asan
TSAN    ?= build-tsan
PACKAGE ?= build-package
JOBS    ?= $(shell nproc)
ARGS    ?=
# What make test's CTest run in the developers' build leaves out: the set-up tests as root
# (ctest -L as_root runs them).
CTEST_ARGS ?= -LE as_root
SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
# The format check's clang-format: the version pinned in scripts/format, which scripts/setup
# installs from the npm registry, so that every machine and release gives the same verdict.
CLANG_FORMAT = scripts/format/node_modules/.bin/clang-format

.PHONY: run test test-in-trixie build build-asan build-tsan package deps format format-check web web-serve

# The packages each command needs (sections of scripts/packages.txt).
deps:
	@scripts/setup build package test web

# The developers' build: the show, capture, the tests and the benchmarks.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DDEMO_WERROR=ON \
	  -DDEMO_WEB_SITE=$(abspath $(WEB))/site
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

# The Debian packages (daybreak and daybreak-capture), from a build of their own with Debian's
# build flags as they are (build type None adds nothing to them) and its hardening. The
# programs are stripped as they are linked (DEMO_STRIP), before the pictures are appended to
# them: a strip afterwards would cut the pictures off.
package:
	@scripts/setup build package
	@flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $$1; }; \
	  cmake -S . -B $(PACKAGE) -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$$(flags CXXFLAGS) $$(flags CPPFLAGS)" \
	  -DCMAKE_C_FLAGS="$$(flags CFLAGS) $$(flags CPPFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$$(flags LDFLAGS)" -DDEMO_STRIP=ON
	@cmake --build $(PACKAGE) -j$(JOBS)
	@cd $(PACKAGE) && cpack
	@ls -l $(PACKAGE)/*.deb

build-tsan: deps
	@cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_TSAN=ON \
	  -DBUILD_TESTING=ON -DDEMO_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	@cmake --build $(TSAN) -j$(JOBS)

# The show as a web page in $(WEB)/site (index.html, page.js, daybreak.js, daybreak.wasm and the
# show's music.dat and show.dat): the data from the show's own build, Allegro 4.4's core and
# libxmp from Debian's sources (scripts/web_libraries), the page by emscripten (src/web).
# emscripten's optimiser finds Debian's JavaScript modules through NODE_PATH.
web:
	@scripts/setup build web
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DBUILD_TESTING=OFF -DDEMO_WERROR=ON
	@cmake --build $(BUILD) -j$(JOBS) --target show_dat music_dat
	@JOBS=$(JOBS) scripts/web_libraries $(WEB)/libs
	@NODE_PATH=/usr/share/nodejs emcmake cmake -S src/web -B $(WEB)/page -DWEB_LIBRARIES=$(abspath $(WEB))/libs \
	  -DSHOW_DATA=$(abspath $(BUILD)) -DWEB_SITE=$(abspath $(WEB))/site >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB)/page -j$(JOBS)
	@echo "The page is in $(WEB)/site: make web-serve shows it on http://127.0.0.1:8034/"

web-serve: web
	@scripts/web_serve.py $(WEB)/site

test: format-check build build-asan build-tsan web
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) $(CTEST_ARGS)
	cd $(ASAN) && ctest --output-on-failure -j$(JOBS) -L sanitize
	cd $(TSAN) && ctest --output-on-failure -j$(JOBS) -L tsan

# The whole of make test in a bare Debian 13 root, typed by an ordinary user with sudo (but
# for the set-up tests, which would nest roots): the root is kept in build-trixie/ between
# runs. Needs root or sudo, and takes about as long as make test itself.
test-in-trixie:
	@scripts/setup test
	@tests/bare_root/bare_root.sh . build-trixie 10800 trixie user test

format:
	@scripts/setup test
	$(CLANG_FORMAT) -i $(SOURCES)

format-check:
	@scripts/setup test
	@$(CLANG_FORMAT) --dry-run -Werror $(SOURCES)
