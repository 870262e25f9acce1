# Sourced by scripts/check-sanitizers and scripts/fuzz: the sanitizer build flags and the
# run-time options of AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer. Expects
# $root, the repository.

# fuzzer-no-link gives libFuzzer coverage of the libraries the fuzz targets link; the test
# executables run with it too, unchanged.
MAVELO_SANITIZE_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# Leaks inside Qt and the font libraries below it are theirs; the suppressions name only their
# frames.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
