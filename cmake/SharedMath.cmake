# The elementary functions (sin, cos, atan2, pow, exp, log, ...) of every build
# come from one implementation, musl's, compiled from Debian's musl source
# package: the C library's own differ from machine to machine in the last
# bit, and a last bit can move a line's end to the next pixel. Native
# programs define these functions themselves, so the system's Lua library
# calls them too (math.sin, the ^ operator); the web build's C library is
# musl already, and these same files take the place of its copies.
#
# Their object files go on the link line of everything that links the engine
# (ahead of every library), so each program has them even where only the
# shared Lua library calls a function.
zarkel_source_package(musl ZARKEL_MUSL_DIR)
set(musl_math "${ZARKEL_MUSL_DIR}/src/math")
set(ZARKEL_MATH_FUNCTIONS
  sin cos tan sincos asin acos atan atan2 sinh cosh tanh exp log log10 pow
  __sin __cos __tan __rem_pio2 __rem_pio2_large __expo2 expm1 log1p
  exp_data log_data pow_data
  __math_oflow __math_uflow __math_xflow __math_invalid __math_divzero)
list(TRANSFORM ZARKEL_MATH_FUNCTIONS PREPEND "${musl_math}/")
list(TRANSFORM ZARKEL_MATH_FUNCTIONS APPEND ".c")

add_library(zarkel_math OBJECT ${ZARKEL_MATH_FUNCTIONS})
# Lua's math.random draws from rand: one generator for every build too.
add_library(zarkel_random OBJECT "${PROJECT_SOURCE_DIR}/src/common/shared_random.c")
set_target_properties(zarkel_random PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
set_target_properties(zarkel_math PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
# Exactly as written: no builtins folded at compile time, no contraction into
# fused multiply-adds, no sanitizer checks of a library's own code.
target_compile_options(zarkel_math PRIVATE -O2 -fno-builtin -ffp-contract=off -w
                                           -fno-sanitize=all)
target_compile_definitions(zarkel_math PRIVATE "hidden=__attribute__((__visibility__(\"hidden\")))")
target_include_directories(zarkel_math PRIVATE "${ZARKEL_MUSL_DIR}/src/internal"
                                               "${ZARKEL_MUSL_DIR}/arch/generic")
if(NOT EMSCRIPTEN)
  # The system's math.h (glibc's) declares names that musl uses inside, so
  # these files see musl's own headers for this processor.
  set(alltypes "${CMAKE_CURRENT_BINARY_DIR}/musl-include/bits/alltypes.h")
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/musl-include/bits")
  execute_process(COMMAND sed -f "${ZARKEL_MUSL_DIR}/tools/mkalltypes.sed"
                          "${ZARKEL_MUSL_DIR}/arch/${CMAKE_SYSTEM_PROCESSOR}/bits/alltypes.h.in"
                          "${ZARKEL_MUSL_DIR}/include/alltypes.h.in"
                  OUTPUT_FILE "${alltypes}.new" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Could not make musl's bits/alltypes.h")
  endif()
  file(COPY_FILE "${alltypes}.new" "${alltypes}" ONLY_IF_DIFFERENT)
  target_compile_options(zarkel_math PRIVATE -nostdinc)
  target_include_directories(zarkel_math SYSTEM PRIVATE
    "${CMAKE_CURRENT_BINARY_DIR}/musl-include" "${ZARKEL_MUSL_DIR}/arch/${CMAKE_SYSTEM_PROCESSOR}"
    "${ZARKEL_MUSL_DIR}/arch/generic" "${ZARKEL_MUSL_DIR}/include")
endif()
