# KL_BUILD_FUZZERS builds the libFuzzer targets under tests/*/fuzz (clang
# only); their corpora are replayed by ordinary tests in every build.
option(KL_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)
if(KL_BUILD_FUZZERS AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KL_BUILD_FUZZERS needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
set(KL_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)

# kl_add_fuzzer(<name> SOURCES ... LIBS ...): the executable <name>_fuzzer.
function(kl_add_fuzzer name)
  cmake_parse_arguments(KF "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_fuzzer ${KF_SOURCES})
  target_compile_options(${name}_fuzzer PRIVATE ${KL_FUZZ_FLAGS})
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name}_fuzzer PRIVATE ${KF_LIBS})
endfunction()
