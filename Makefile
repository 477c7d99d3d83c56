# The two commands of the README: `make play` and `make test`. Both install
# what is missing (`make play` only what building and running the game needs,
# tools/install-deps.sh's play set; `make test` everything), configure and
# build; both are quick when nothing changed.
# `make check` is the quick loop while editing: the tests but the slow
# whole-program scripts, in build/ alone.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: play test check format deps deps-play build build-game build-asan bench clean pictures relay

deps:
	@tools/install-deps.sh test
deps-play:
	@tools/install-deps.sh play

BUILD_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WERROR=ON
# The game alone needs neither the test and benchmark libraries nor FFmpeg's
# (the video module is built where they are installed); `make test` and
# `make check` configure the same folder again with everything.
PLAY_FLAGS   = -DVX_TESTS=OFF -DVX_BENCH=OFF \
  -DVX_VIDEO=$(shell pkg-config --exists libavformat libavcodec libavutil libswresample && echo ON || echo OFF)
FULL_FLAGS  := -DVX_TESTS=ON -DVX_BENCH=ON -DVX_VIDEO=ON

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) $(BUILD_FLAGS) $(FULL_FLAGS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVX_WERROR=ON -DVX_SANITIZE=ON -DVX_BENCH=OFF

build: deps $(BUILD)/build.ninja
	@grep -qs '^VX_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(FULL_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The game alone, without the tests and the benchmarks.
build-game: deps-play
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_GEN) $(BUILD_FLAGS) $(PLAY_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target vexaroon

# The relay server alone (relay/README.md): $(BUILD)/vexaroon-relay.
relay: deps-play
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_GEN) $(BUILD_FLAGS) $(PLAY_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target vexaroon_relay

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

play: build-game
	$(BUILD)/vexaroon $(ARGS)

# Everything in build/ (the format check among it), then again under the
# sanitizers less what is labelled no-sanitize.
test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE no-sanitize

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

# Rewrites the project's C++ files that differ from .clang-format.
format: deps
	tools/format.sh

# The benchmarks, the 1,000-match soak, the computer against a second panel
# of simple players and the variety of its play, the live game's figures (a
# window under Xvfb), the time to write a video and online play's figures
# (two windows, on loopback and between network namespaces; rollback in a
# typed fight), how fast a signal or the window's close ends the game in
# each phase, and the relay's figures (rooms and messages a second on one
# core, memory a room, a relayed round trip against a direct one), in an
# optimised build.
bench: build-release
	tools/bench.sh $(RELEASE_BUILD)
	@echo
	$(RELEASE_BUILD)/vexaroon_cpu_panel
	@echo
	tools/measure-live.sh $(RELEASE_BUILD)
	@echo
	tools/measure-video.sh $(RELEASE_BUILD)
	@echo
	tools/measure-net.sh $(RELEASE_BUILD)
	@echo
	tools/measure-rollback.sh $(RELEASE_BUILD)
	@echo
	tools/measure-signals.sh $(RELEASE_BUILD)
	@echo
	tools/measure-relay.sh $(RELEASE_BUILD)

# The stored pictures: the whole game played by its key script in the
# headless runner, the seven arenas, and the computer playing itself (its
# options are also in tests/cpu_test.cpp). Review the diff before committing.
DEMO_PICTURE = --cpu both --cpu-level 5,4 --cpu-seed 3
pictures: build
	cd tests/golden/game && $(abspath $(BUILD))/vexaroon --headless --keys-file ../../keys/whole_game.keys
	VX_REGENERATE=1 $(BUILD)/vexaroon_tests --gtest_filter='Golden*'
	$(BUILD)/vexaroon --headless /skip $(DEMO_PICTURE) --keys '<wait 26500><shot tests/golden/cpu/demo.png>'
	$(BUILD)/vexaroon --headless /skip --keys-file tests/keys/clip.keys --video tests/golden/clip.gif --scale 1

# Every tree the targets here make: the builds of play/test, bench, fuzz and
# web, the package's, and out/ (web's copy of the page, the package).
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) build-fuzz build-web $(PACKAGE_BUILD) out

# The browser version (Debian's emscripten): `make web` builds out/web,
# `make serve` serves it on http://127.0.0.1:$(WEB_PORT)/ for a local game.
WEB_PORT ?= 8000
.PHONY: web serve
web: deps
	tools/build-web.sh
serve: web
	@echo "Open http://127.0.0.1:$(WEB_PORT)/ (add ?skip to skip the splash and the title)"
	cd out/web && python3 -m http.server $(WEB_PORT) --bind 127.0.0.1

# The optimised build of `make bench`.
RELEASE_BUILD ?= build-release
.PHONY: build-release fuzz
$(RELEASE_BUILD)/build.ninja: | deps
	cmake -S . -B $(RELEASE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVX_WERROR=ON
build-release: deps $(RELEASE_BUILD)/build.ninja
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# libFuzzer under ASan and UBSan (clang, in build-fuzz): every target for
# FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz: deps
	tools/fuzz.sh seconds $(FUZZ_SECONDS)

# Installing: `make install` puts the program, its desktop entry, icons,
# metadata, manual page and documents under $(PREFIX) (inside $(DESTDIR) when
# given, as packagers do). `make package` builds a Debian package in
# $(PACKAGE_BUILD) with Debian's hardening flags, the program in /usr/games
# as Debian keeps games, and copies it to $(PACKAGE_OUT).
PREFIX        ?= /usr/local
DESTDIR       ?=
PACKAGE_BUILD ?= build-package
PACKAGE_OUT   ?= out
.PHONY: install package
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

$(PACKAGE_BUILD)/build.ninja: | deps
	eval "$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)" && \
	  CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" CFLAGS="$$CFLAGS $$CPPFLAGS" cmake -S . -B $(PACKAGE_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	    -DVX_TESTS=OFF -DVX_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games
package: deps $(PACKAGE_BUILD)/build.ninja
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	mkdir -p $(PACKAGE_OUT) && cp $(PACKAGE_BUILD)/vexaroon_*.deb $(PACKAGE_BUILD)/vexaroon-video_*.deb $(PACKAGE_OUT)/
	@ls $(PACKAGE_OUT)/vexaroon_*.deb $(PACKAGE_OUT)/vexaroon-video_*.deb
