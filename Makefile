# VORNA's task runner: set-up, build, install and test over CMake.
# `make run` and `make test` work on a fresh Debian 12 or 13 machine.

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ARTEFACTS ?= $(CURDIR)/$(BUILD_DIR)/artefacts
# The sanitizers' and the Debug build's own directories
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
DEBUG_DIR ?= build-debug
SANITIZE_BUILD_TYPE ?= RelWithDebInfo
FUZZ_SECONDS ?= 30
FUZZ_RUNS ?= 30000
# JUCE builds its helper tool while configuring; let that use the cores too.
export CMAKE_BUILD_PARALLEL_LEVEL := $(JOBS)
XVFB = xvfb-run -a -s "-screen 0 1280x800x24"
# The Debian release (bookworm, trixie) that package, package-test, daw-test,
# host-test and fresh-check work on; one other than this machine's runs in a
# chroot of it.
HOST_RELEASE := $(shell . /etc/os-release && echo $$VERSION_CODENAME)
RELEASE ?= $(HOST_RELEASE)
RELEASE_NUMBER = $(if $(filter bookworm,$(RELEASE)),12,$(if $(filter trixie,$(RELEASE)),13,unsupported))
SUDO = $(if $(filter 0,$(shell id -u)),,sudo)
PACKAGE_FILE = vorna_$(shell head -n1 VERSION)-1~deb$(RELEASE_NUMBER)u1_amd64.deb

PLUGIN_DIR = $(BUILD_DIR)/processor/VORNA_artefacts/$(BUILD_TYPE)
EDITOR_HOST_BUILT = $(BUILD_DIR)/tests/hosts/vorna_editor_host_artefacts/$(BUILD_TYPE)/vorna_editor_host
# What make install puts in the user's own folders (cmake/Install.cmake says where).
INSTALL_COMPONENTS = plugins presets manual

.PHONY: run test setup configure build install plugins engine-test page-table page-test fuzz asan tsan debug-test bench bench-editor compare golden format format-check clean fresh-check package package-test daw-test host-test editor-soak

run: install
	bash tools/demo.sh $(BUILD_DIR)
	@echo
	@echo "VORNA's plug-ins, presets and manual are installed in your own folders (above)."
	@echo "Open the Standalone app with: \"$(CURDIR)/$(PLUGIN_DIR)/Standalone/VORNA\""

test: build
	mkdir -p "$(ARTEFACTS)"
	cd $(BUILD_DIR) && VORNA_ARTEFACTS="$(ARTEFACTS)" $(XVFB) ctest --output-on-failure --timeout 600 -j1
	$(MAKE) page-test
	$(MAKE) fuzz
	$(MAKE) asan
	$(MAKE) tsan
	$(MAKE) debug-test

setup:
	bash tools/setup.sh >/dev/null

configure: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

plugins: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target VORNA_VST3 VORNA_LV2 VORNA_Standalone vorna_manual

install: plugins
	@for component in $(INSTALL_COMPONENTS); do \
	    out="$$(VORNA_INSTALL_LAYOUT=home cmake --install $(BUILD_DIR) --prefix "$(HOME)" --component $$component)" \
	        || { echo "$$out"; exit 1; }; \
	    echo "$$out" | sed -n 's/^-- Installed: /  /p'; \
	done

# The Debian package for RELEASE, vorna_<VERSION>-1~deb<N>u1_amd64.deb, from the
# release build; for another release than this machine's it is built in a
# lasting chroot of that release and copied to $(BUILD_DIR)/<release>/ (root).
ifeq ($(RELEASE),$(HOST_RELEASE))
PACKAGE_DIR = $(BUILD_DIR)
EDITOR_HOST = $(EDITOR_HOST_BUILT)
package: plugins
	cmake --build $(BUILD_DIR) -j$(JOBS) --target vorna-render vorna_man_pages vorna_editor_host
	@bash packaging/package.sh $(BUILD_DIR)
else
PACKAGE_DIR = $(BUILD_DIR)/$(RELEASE)
EDITOR_HOST = $(PACKAGE_DIR)/vorna_editor_host
package:
	$(SUDO) bash tools/release-root.sh $(RELEASE) package "$(CURDIR)/$(PACKAGE_DIR)" \
	    "$(BUILD_DIR)/vorna_*_amd64.deb" "$(EDITOR_HOST_BUILT)"
endif

# Installs the package in a fresh chroot of RELEASE and checks it there (root).
package-test: package
	$(SUDO) bash packaging/package-test.sh $(RELEASE) "$(PACKAGE_DIR)/$(PACKAGE_FILE)" "$(EDITOR_HOST)"

# ---- Developing -------------------------------------------------------------

engine-test:
	cmake -S . -B build-engine -DVORNA_ENGINE_ONLY=ON -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build-engine -j$(JOBS)
	ctest --test-dir build-engine --output-on-failure

# After a change to the plug-in's tables: the page's copy of them, to commit.
page-table: configure
	cmake --build $(BUILD_DIR) --target vorna_page_table
	$(BUILD_DIR)/tools/page-table/vorna_page_table > page/src/plugin-table.json

page-test: setup
	cd page && npm ci --no-audit --no-fund --loglevel=error && npm test
	cd page && VORNA_PAGE_HTML="$(CURDIR)/$(BUILD_DIR)/page/index.html" VORNA_ARTEFACTS="$(ARTEFACTS)/page" npm run test:e2e

# libFuzzer on state blocks and page events, FUZZ_RUNS inputs each from a fixed
# seed, so every machine runs the same inputs (build-asan, clang). For a longer
# session by time: make fuzz FUZZ_RUNS= FUZZ_SECONDS=3600
fuzz: setup
	FUZZ_RUNS=$(FUZZ_RUNS) BUILD_TYPE=$(SANITIZE_BUILD_TYPE) $(XVFB) bash tools/sanitize.sh fuzz $(ASAN_DIR) $(FUZZ_SECONDS)

# The engine, processor, stress and editor tests under ASan + UBSan (build-asan).
asan: setup
	BUILD_TYPE=$(SANITIZE_BUILD_TYPE) $(XVFB) bash tools/sanitize.sh asan $(ASAN_DIR)

# Automation and state restores while audio runs, and the editor's timer, under TSan (build-tsan).
tsan: setup
	BUILD_TYPE=$(SANITIZE_BUILD_TYPE) $(XVFB) bash tools/sanitize.sh tsan $(TSAN_DIR)

# A Debug build (build-debug) of the plug-ins and the test hosts, where JUCE's
# assertions and its debug-only code are compiled in, and their tests.
debug-test: setup
	cmake -S . -B $(DEBUG_DIR) -DCMAKE_BUILD_TYPE=Debug -DVORNA_BUILD_BENCH=OFF >/dev/null
	cmake --build $(DEBUG_DIR) -j$(JOBS) --target vorna_host_tests vorna_editor_tests vorna_processor_tests vorna_realtime_tests
	cd $(DEBUG_DIR) && $(XVFB) ctest --output-on-failure --timeout 600 -j1 \
		-R '(TheWebViewHelper|TheEditorLifeCycle|AStoppedHelper|TheHelperGivenGarbage|TheEmbeddedWindow|RealtimeSafety|Hosted)'

# The LV2 editor opened SOAK_OPENINGS times in a row in the JUCE host, each on a
# fresh Xvfb desktop with openbox; every one must show the whole panel (make
# test opens it three times). Pictures of any failure: $(ARTEFACTS)/scaled-editor.
SOAK_OPENINGS ?= 100
editor-soak: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target vorna_scaled_editor_tests
	mkdir -p "$(ARTEFACTS)"
	cd $(BUILD_DIR)/tests/hosts && HOME="$(CURDIR)/$(BUILD_DIR)/tests/hosts/home" VORNA_ARTEFACTS="$(ARTEFACTS)" VORNA_LV2_OPENINGS=$(SOAK_OPENINGS) \
		./vorna_scaled_editor_tests --gtest_filter='LV2EditorOpening.*'

bench: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)
	@for b in $(BUILD_DIR)/bench/*/vorna_*bench*; do [ -x "$$b" ] && "$$b"; done

# Opens and closes the built VST3 and LV2 editors in a JUCE host under Xvfb,
# CYCLES times each, and prints each stage's times and an open editor's idle CPU.
CYCLES ?= 20
bench-editor: plugins
	cmake --build $(BUILD_DIR) -j$(JOBS) --target vorna_editor_host
	bench/editor/run.sh $(EDITOR_HOST_BUILT) $(PLUGIN_DIR) $(CYCLES)

# Side by side with other Debian plate reverbs through one LV2 host loop (installs them).
compare: plugins
	VORNA_LV2="$(CURDIR)/$(PLUGIN_DIR)/LV2/VORNA.lv2" bench/compare/run.sh

# VORNA's LV2 and VST3 in the release's own Ardour (7 on Debian 12, 8 on Debian
# 13), headless: parameters, DUCK keyed through Ardour's own side-chain, export,
# save and reload (installs Ardour when missing; not part of make test).
# Sessions, exports and logs: $(BUILD_DIR)/daw-test (in the release's chroot for
# another release than this machine's).
ifeq ($(RELEASE),$(HOST_RELEASE))
daw-test: plugins
	VORNA_PLUGIN_DIR="$(CURDIR)/$(PLUGIN_DIR)" DAW_WORK="$(CURDIR)/$(BUILD_DIR)/daw-test" bash tests/daw/run.sh
else
daw-test:
	$(SUDO) bash tools/release-root.sh $(RELEASE) daw-test
endif

# VORNA's LV2 in small hosts besides DAWs: ffmpeg's lv2 filter, lv2file,
# GStreamer's LV2 elements and Audacity (headless, through its mod-script-pipe),
# each render compared with vorna-render's (installs them when missing; not part
# of make test). Clip, renders and logs: $(BUILD_DIR)/host-test (in the
# release's chroot for another release than this machine's).
ifeq ($(RELEASE),$(HOST_RELEASE))
host-test: plugins
	cmake --build $(BUILD_DIR) -j$(JOBS) --target vorna-render
	VORNA_PLUGIN_DIR="$(CURDIR)/$(PLUGIN_DIR)" VORNA_RENDER="$(CURDIR)/$(BUILD_DIR)/apps/render/vorna-render" \
		HOST_WORK="$(CURDIR)/$(BUILD_DIR)/host-test" bash tests/smallhosts/run.sh
else
host-test:
	$(SUDO) bash tools/release-root.sh $(RELEASE) host-test
endif

golden:
	cmake -S . -B build-engine -DVORNA_ENGINE_ONLY=ON -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build build-engine -j$(JOBS)
	VORNA_REGENERATE_GOLDEN=1 build-engine/tests/engine/vorna_engine_tests --gtest_filter='Golden*'

# make run and make test in a fresh chroot of RELEASE, as a new user would run them
# (root; FRESH_FLAGS=--rebuild debootstraps anew, --keep reuses the last root).
fresh-check:
	$(SUDO) bash tools/fresh-check.sh --release $(RELEASE) $(FRESH_FLAGS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails when a C++ source is not laid out as .clang-format says (CI runs it).
format-check: setup
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD_DIR) build-engine $(ASAN_DIR) $(TSAN_DIR) $(DEBUG_DIR) build-fuzz
