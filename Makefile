# Wraps CMake for the two everyday commands: `make run` and `make check`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure run check check-sanitizers fuzz install deb deb-check screenshot bench \
        clean

all: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

# Starts the window in a folder of the user's own that keeps the settings file between runs;
# the default settings file is placed there when missing.
RUN_DIR ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/mavelo

run: all
	@mkdir -p "$(RUN_DIR)"
	@[ -e "$(RUN_DIR)/Mavelo1.prf" ] || cp resources/Mavelo1.prf "$(RUN_DIR)/Mavelo1.prf"
	cd "$(RUN_DIR)" && "$(CURDIR)/$(BUILD_DIR)/mavelo"

check: all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	$(MAKE) deb-check
	$(MAKE) check-sanitizers

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a second
# build folder, with every fuzz target run over its corpus and briefly beyond it.
check-sanitizers:
	@if [ -x scripts/check-sanitizers ]; then ./scripts/check-sanitizers; fi

# Each fuzz target for a set time (FUZZ_SECONDS, default 60), with executions and findings.
fuzz: deps
	./scripts/fuzz

# Installs mavelo and mavelo-conv, the launcher, icons, metainfo and manual pages under PREFIX.
PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian packages mavelo (the window) and mavelo-conv (the filter, without Qt), unsigned,
# into build/deb, checked by lintian; `sudo apt install ./build/deb/mavelo*.deb` installs them.
deb:
	./scripts/install-deps deb
	JOBS=$(JOBS) ./scripts/build-deb $(BUILD_DIR)/deb

# Builds the packages, unpacks them into a temporary root and runs the programs from there.
deb-check: deb
	python3 tests/deb/deb_test.py $(BUILD_DIR)/deb

# The window on a virtual display with a sample mail decoded in it, in English and in Japanese:
# docs/screenshot.png and docs/screenshot-ja.png (SCREENSHOT_LANGUAGES=ja for one of them).
SCREENSHOT_LANGUAGES ?= en ja
screenshot: all
	for language in $(SCREENSHOT_LANGUAGES); do \
	    ./scripts/screenshot $(BUILD_DIR) $$language || exit 1; \
	done

# Throughput against nkf and iconv on ~100 MB of Japanese text, the mail filter on a 200 MB
# archive, and start-up time (not part of check).
bench: all
	./scripts/install-deps bench
	python3 bench/run.py $(BUILD_DIR)
	python3 bench/mail.py $(BUILD_DIR)
	@if [ -x bench/startup.py ]; then python3 bench/startup.py $(BUILD_DIR); fi

clean:
	rm -rf $(BUILD_DIR)
