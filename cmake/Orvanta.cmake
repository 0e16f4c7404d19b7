# Build conventions shared by every folder.
#
#   orvanta_library(<target> [DEPS <targets...>] [PUBLIC_DEPS ...])
#     A static library from every *.cpp of the folder and its sub-folders,
#     except tests/, fuzz/ and app/ (a deliverable's main).
#     The repository root is on the include path, so includes read
#     "platform/rtl/ByteReader.h", "core/UConfigDir.h".
#
#   orvanta_tests(<target-prefix> DEPS <targets...>)
#     Tests sit beside the code of their topic: <topic>/tests/ and <topic>/fuzz/
#     anywhere below the folder (a sub-folder with a CMakeLists.txt of its own
#     declares its own). One executable per kind for the whole folder:
#     tests/*_test.cpp         -> <prefix>_tests        label unit
#     tests/*_threads.cpp      -> <prefix>_threads      label threads (also run under TSan)
#     tests/*_integration.cpp  -> <prefix>_integration  label integration
#     tests/*_crosscheck.cpp   -> <prefix>_crosscheck   label crosscheck
#     fuzz/*_fuzz.cpp          -> one libFuzzer target each (clang + ASan build only), label fuzz
#
#   orvanta_benchmark(<name> SOURCES ... DEPS ...)   Google Benchmark program under bench/.
#
# Libraries and test executables are unity builds: their .cpp files are
# compiled ORVANTA_UNITY_BATCH at a time as one unit, so the headers they share
# are parsed once per batch, not once per file. A file's own names therefore
# live in an anonymous namespace under names no neighbour uses, and a
# `using namespace` at file level reaches the files after it in the batch; a
# clash is fixed where it is, never by taking a file out of the batch.

set(ORVANTA_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(ORVANTA_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs under ctest")
option(ORVANTA_UNITY "Compile libraries and tests as unity builds" ON)
set(ORVANTA_UNITY_BATCH 8 CACHE STRING "Source files per unity unit")
# Each test in a process of its own (the default, for the finest report) or
# each test executable run once: a sanitizer build starts a process in a
# fraction of a second, times two thousand tests.
option(ORVANTA_TEST_PER_EXECUTABLE "One CTest test per test executable" OFF)

function(_orvanta_unity target)
  if(ORVANTA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANTA_UNITY_BATCH})
  endif()
endfunction()
if(NOT TARGET orvanta_thread_tests)
  add_custom_target(orvanta_thread_tests)
endif()

function(orvanta_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/(tests|fuzz|app)/")
  add_library(${target} STATIC ${srcs})
  _orvanta_unity(${target})
  target_include_directories(${target} PUBLIC ${ORVANTA_ROOT} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
endfunction()

# The files named <pattern> in every <kind>/ folder of the current folder's
# topics, leaving out sub-folders that are built on their own.
function(_orvanta_topic_files out kind pattern)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  list(FILTER found INCLUDE REGEX "/${kind}/[^/]+$")
  file(GLOB_RECURSE own LIST_DIRECTORIES false ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(cml ${own})
    get_filename_component(sub ${cml} DIRECTORY)
    list(FILTER found EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_orvanta_test_exe exe labels pattern)
  _orvanta_topic_files(srcs tests ${pattern})
  if(NOT srcs)
    return()
  endif()
  add_executable(${exe} ${srcs})
  list(LENGTH srcs units)
  # libdvbpsi's headers refuse a second inclusion: the cross-checks reach them
  # through testing/Dvbpsi.h only, so they can share units too.
  if(ORVANTA_UNITY)
    _orvanta_unity(${exe})
    math(EXPR units "(${units} + ${ORVANTA_UNITY_BATCH} - 1) / ${ORVANTA_UNITY_BATCH}")
  endif()
  target_link_libraries(${exe} PRIVATE ${ARGN} orv_testing GTest::gtest GTest::gmock GTest::gtest_main)
  # GoogleTest's header is most of a test file's compile time: parse it once
  # per executable where three or more units include it. Below that the
  # precompiled header (90 MB) costs more to write than it saves.
  if(units GREATER_EQUAL 3)
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h>)
  endif()
  if(ORVANTA_TEST_PER_EXECUTABLE)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS "${labels}" TIMEOUT 1200)
  else()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${labels}" TIMEOUT 300)
  endif()
  # The ThreadSanitizer stage builds only these (target orvanta_thread_tests).
  if(labels STREQUAL "threads")
    add_dependencies(orvanta_thread_tests ${exe})
  endif()
endfunction()

function(orvanta_tests prefix)
  if(NOT ORVANTA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  _orvanta_test_exe(${prefix}_tests "unit" "*_test.cpp" ${ARG_DEPS})
  _orvanta_test_exe(${prefix}_threads "threads" "*_threads.cpp" ${ARG_DEPS})
  _orvanta_test_exe(${prefix}_integration "integration" "*_integration.cpp" ${ARG_DEPS})
  _orvanta_test_exe(${prefix}_crosscheck "crosscheck" "*_crosscheck.cpp" ${ARG_DEPS})
  if(ORVANTA_FUZZ)
    _orvanta_topic_files(fuzzers fuzz "*_fuzz.cpp")
    foreach(src ${fuzzers})
      get_filename_component(name ${src} NAME_WE)
      get_filename_component(fuzzdir ${src} DIRECTORY)
      add_executable(${name} ${src})
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${name} PRIVATE ${ARG_DEPS})
      set(corpus ${fuzzdir}/corpus/${name})
      set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
      set(seed "")
      if(EXISTS ${corpus})
        set(seed "'${corpus}'")
      endif()
      add_test(NAME ${name} COMMAND sh -c
        "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${ORVANTA_FUZZ_SECONDS} -rss_limit_mb=2048 '${work}' ${seed}")
      set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
    endforeach()
  endif()
endfunction()

# dvb-apps' EN 50221 host libraries, the independent peer of the CAM
# cross-checks (never linked into the code they check). libdvben50221 calls
# into libdvbapi and libucsi without naming them, so those stay linked even
# where the linker drops libraries the executable itself does not call.
function(orvanta_link_dvben50221 target)
  find_library(DVBEN50221_LIB dvben50221 REQUIRED)
  find_library(DVBAPI_LIB dvbapi REQUIRED)
  find_library(UCSI_LIB ucsi REQUIRED)
  find_package(Threads REQUIRED)
  target_link_libraries(${target} PRIVATE ${DVBEN50221_LIB} "-Wl,--push-state,--no-as-needed" ${DVBAPI_LIB}
                        ${UCSI_LIB} "-Wl,--pop-state" Threads::Threads)
endfunction()

function(orvanta_benchmark name)
  if(NOT ORVANTA_BENCH OR NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/OrvantaResources.cmake)

# A program that loads our libraries (Kavlet) exports its COM class table, so
# the library registers and creates classes in the process's one table.
function(orvanta_shares_class_table target)
  target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=orvanta_com_class_table)
endfunction()
