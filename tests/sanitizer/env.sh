# Sourced before running the sanitizer build's tests: `source tests/sanitizer/env.sh DIR`,
# DIR being that build's folder. Sets the sanitizer options that every process the tests
# start inherits, the programs included, and keeps Mesa's software driver loaded until exit.

sanitizer_build=${1:?usage: source tests/sanitizer/env.sh BUILD-DIR}

# Any report ends the process with status 1; UBSan stops at its first finding (the build also
# passes -fno-sanitize-recover=undefined). No leak is suppressed.
# intercept_tls_get_addr=0: with this glibc, the leak check's scan of dynamic thread-local
# storage can read a stale entry of a thread's table, left by the threads Mesa starts and
# ends, and crash ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal
# error"); whether it does depends on where the build folder lies. Without the
# interception the check skips that storage, which holds no block of ornilo's.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# NOTE: WIND::closeWin closes the display, and with it Mesa unloads its driver
# (swrast_dri.so) before the leak check runs at exit. The driver's static caches then go
# out of the scan and what they point to shows as leaked, from "<unknown module>". A driver
# folder whose swrast_dri.so is a stub marked NODELETE that needs the real driver keeps the
# real one loaded to the end, so LeakSanitizer sees those caches as the roots they are.
keep_driver_loaded() {
  local real
  real=/usr/lib/$(cc -print-multiarch)/dri/swrast_dri.so
  local folder
  mkdir -p "$sanitizer_build/mesa-driver"
  folder=$(cd "$sanitizer_build/mesa-driver" && pwd)  # programs run in other folders too
  # The stub needs the real driver by its soname and finds it beside itself.
  local soname
  soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  ln -sf "$real" "$folder/${soname:-swrast_real_dri.so}"
  cc -shared -o "$folder/swrast_dri.so" -Wl,-z,nodelete -Wl,-rpath,'$ORIGIN' \
    -Wl,--no-as-needed -x c /dev/null -x none "$folder/${soname:-swrast_real_dri.so}"
  export LIBGL_DRIVERS_PATH=$folder
}
keep_driver_loaded
