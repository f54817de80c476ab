# Project-wide compiler settings and helpers for tests and fuzz targets.

add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false positives in libstdc++ headers at -O2 (PR 105329 and alike).
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict> $<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-overflow>)
endif()

if(VOCAMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VOCAMO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Library leaks the leak checker leaves out (each with its reason in the file).
set(VOCAMO_LSAN_OPTIONS "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan-suppressions.txt")

# Where shared test helpers (fixture makers, tool runners) live.
set(VOCAMO_TEST_SUPPORT_DIR ${CMAKE_SOURCE_DIR}/tests)

# vocamo_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#             [LAUNCHER <command...>] [SERIAL])
# A GoogleTest executable registered test by test with CTest; SERIAL runs its tests alone. LAUNCHER runs the listing and
# every test through a command (xvfb-run for tests that need a real X server).
function(vocamo_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;LAUNCHER" ${ARGN})
  # The fuzz build defines the target (so that callers may add to it) but neither builds nor runs it.
  if(VOCAMO_FUZZ)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VOCAMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VOCAMO_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VOCAMO_TEST_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/${name}_data")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(T_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${T_LAUNCHER}")
  endif()
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial} ENVIRONMENT "${VOCAMO_LSAN_OPTIONS}"
               LABELS "${T_LABELS}")
endfunction()

# vocamo_fuzzer(<name> SOURCES <files...> LIBS <targets...> [SEEDS <dir>] [SECONDS <n>] [MAX_LEN <bytes>])
# A libFuzzer target, built only in the fuzz build, run by CTest for a short time. MAX_LEN bounds
# the inputs libFuzzer makes (the seeds must fit).
function(vocamo_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS;SECONDS;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT VOCAMO_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(dirs ${corpus})
  if(F_SEEDS)
    list(APPEND dirs ${F_SEEDS})
  endif()
  set(limits)
  if(F_MAX_LEN)
    set(limits -max_len=${F_MAX_LEN})
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -seed=1 -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 ${limits} ${dirs})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz ENVIRONMENT "${VOCAMO_LSAN_OPTIONS}")
endfunction()

# In the fuzz build every library is instrumented for coverage as well.
if(VOCAMO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
