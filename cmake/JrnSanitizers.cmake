# Sanitizer and fuzzing builds, each in its own build folder:
#   -DJRN_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DJRN_SANITIZE=thread    ThreadSanitizer
#   -DJRN_FUZZ=ON            libFuzzer programs (clang only; with address)
# scripts/ci-sanitizers.sh and scripts/fuzz.sh configure them.
set(JRN_SANITIZE "" CACHE STRING "Sanitizers for the whole build: address, thread or empty")
set_property(CACHE JRN_SANITIZE PROPERTY STRINGS "" address thread)
option(JRN_FUZZ "Build the libFuzzer programs of tests/fuzz (clang)" OFF)

if(JRN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "JRN_FUZZ needs clang: CC=clang CXX=clang++ cmake ...")
  endif()
  if(JRN_SANITIZE STREQUAL "")
    set(JRN_SANITIZE address CACHE STRING "" FORCE)
  endif()
  # Every library is instrumented for coverage; only the fuzz programs get
  # libFuzzer's main.
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link>)
endif()

if(JRN_SANITIZE STREQUAL "address")
  set(JRN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
elseif(JRN_SANITIZE STREQUAL "thread")
  set(JRN_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT JRN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "JRN_SANITIZE must be address, thread or empty")
endif()
if(JRN_SANITIZER_FLAGS)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${JRN_SANITIZER_FLAGS}>")
  add_link_options(${JRN_SANITIZER_FLAGS})
  add_compile_definitions(JRN_SANITIZER_BUILD=1)
endif()
