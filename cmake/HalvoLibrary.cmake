# halvo_test_shards(<name> <executable> <shards> [TIMEOUT s] [PROCESSORS n] [COST seconds]
#                   [ENVIRONMENT k=v...] [ARGS args...])
# Registers the executable's tests as <shards> CTest entries <name>_<i>, each running every
# <shards>-th test (GoogleTest's own sharding), so ctest -j spreads one folder over the cores.
# A shard is a process of its own: a suite's SetUpTestSuite (an Xvfb, a bus) runs in each
# shard that holds one of its tests. COST, about the seconds one shard takes, lets a fresh
# build's ctest start the long ones first (later runs go by the times ctest kept).
function(halvo_test_shards name executable shards)
  cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS;COST" "ENVIRONMENT;ARGS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(HALVO_SANITIZED_SLOWDOWN)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${HALVO_SANITIZED_SLOWDOWN}")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(entry ${name}_${shard})
    if(shards EQUAL 1)
      set(entry ${name})
    endif()
    add_test(NAME ${entry} COMMAND ${executable} --gtest_brief=1 ${ARG_ARGS})
    set(environment ${ARG_ENVIRONMENT} GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
    set_tests_properties(${entry} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name} ENVIRONMENT "${environment}")
    if(ARG_PROCESSORS)
      set_tests_properties(${entry} PROPERTIES PROCESSORS ${ARG_PROCESSORS})
    endif()
    if(ARG_COST)
      set_tests_properties(${entry} PROPERTIES COST ${ARG_COST})
    endif()
  endforeach()
endfunction()

# Every test executable says the name of a test that runs far too long (cmake/testing).
add_library(halvo_test_watchdog OBJECT ${CMAKE_CURRENT_LIST_DIR}/testing/TestWatchdog.cpp)
target_link_libraries(halvo_test_watchdog PUBLIC GTest::gtest Threads::Threads)

# Preloaded before pam_wrapper where a test scripts the owner check: keeps pam_wrapper's
# working folder inside the test's own scratch (cmake/testing/PamWrapperScratch.c says why).
add_library(halvo_pam_scratch SHARED ${CMAKE_CURRENT_LIST_DIR}/testing/PamWrapperScratch.c)
target_link_libraries(halvo_pam_scratch PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)

include(${CMAKE_CURRENT_LIST_DIR}/TestsAlone.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SourcesAlone.cmake)
# At -O3 g++ 12 inlines across the sources of a batch and warns falsely (-Wmaybe-uninitialized
# in settings/sections/SettingsPanelView.cpp's), so a packager's Release build compiles them file by file.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(halvo_unity_default OFF)
else()
  set(halvo_unity_default ON)
endif()
option(HALVO_UNITY "Compile each folder's library sources in batches" ${halvo_unity_default})
option(HALVO_UNITY_TESTS "Compile each folder's test sources in batches" ON)
set(HALVO_BATCH_SOURCES 8 CACHE STRING "Sources compiled together in one batch")

# halvo_x11_includes(<var>): a regex matching an #include of Xlib or of a project header that
# reaches it. Read from the headers' text at configure time: re-run cmake after making a
# header reach Xlib.
function(halvo_x11_includes var)
  get_property(known GLOBAL PROPERTY HALVO_X11_INCLUDES SET)
  if(NOT known)
    file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*.hpp ${PROJECT_SOURCE_DIR}/*.h)
    list(FILTER headers EXCLUDE REGEX "^build")
    set(pattern "#include <X11/")
    set(reaching)
    set(grown ON)
    while(grown)
      set(grown OFF)
      foreach(header IN LISTS headers)
        file(STRINGS ${PROJECT_SOURCE_DIR}/${header} hit REGEX "${pattern}" LIMIT_COUNT 1)
        if(hit)
          list(APPEND reaching ${header})
          list(REMOVE_ITEM headers ${header})
          set(grown ON)
        endif()
      endforeach()
      string(REPLACE "." "\\." quoted "${reaching}")
      string(REPLACE ";" "|" quoted "${quoted}")
      set(pattern "#include (<X11/|\"(${quoted})\")")
    endwhile()
    set_property(GLOBAL PROPERTY HALVO_X11_INCLUDES "${pattern}")
  endif()
  get_property(pattern GLOBAL PROPERTY HALVO_X11_INCLUDES)
  set(${var} "${pattern}" PARENT_SCOPE)
endfunction()

# halvo_batches(<target> ALONE <list> SOURCES <sources...>)
# The target's sources compile in batches of HALVO_BATCH_SOURCES: much of each one's time
# goes to parsing the same standard, json and project headers (and GoogleTest's, in tests),
# which a batch parses once. Sources that reach Xlib compile alone: its macros (None, Bool,
# Status) would break the project headers of a source after them, and gtest's. So does a
# source named in <list> (project-root paths) or with SKIP_UNITY_BUILD_INCLUSION set.
function(halvo_batches target)
  cmake_parse_arguments(ARG "" "" "ALONE;SOURCES" ${ARGN})
  halvo_x11_includes(x11Includes)
  # A batch is numbered by its sources' places in the folder, so a source set apart leaves
  # the other batches as they were.
  set(place -1)
  foreach(source IN LISTS ARG_SOURCES)
    math(EXPR place "${place} + 1")
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    get_source_file_property(alone ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(alone OR relative IN_LIST ARG_ALONE)
      continue()
    endif()
    file(STRINGS ${source} reaches REGEX "${x11Includes}" LIMIT_COUNT 1)
    if(reaches)
      continue()
    endif()
    math(EXPR batch "${place} / ${HALVO_BATCH_SOURCES}")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${batch})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # In a batch every source counts as an included file, so g++ takes a source's own
  # anonymous-namespace types inside a template for a header's and warns.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# Precompiled headers (RelWithDebInfo and Debug): the standard headers nearly every source
# reads, and GoogleTest's in a test executable, parsed once a build instead of once a unit
# (a unit compiles about 0.8 s faster, a twentieth of the big folders' CPU). Two donors make
# them, one with the libraries' flags and one with the tests', and every folder's targets reuse
# theirs: a header of each target's own took 100 MB of disk and most of the gain in the small
# ones. The folders' own headers stay out: with them the header was 600 MB and took 3.5 s to
# load in every unit. A packager's Release build
# goes without, so a source that forgets an include still fails there. ccache hits them with
# the sloppiness CMakeLists.txt sets.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(halvo_pch_default OFF)
else()
  set(halvo_pch_default ON)
endif()
option(HALVO_PCH "Precompile the standard (and GoogleTest) headers" ${halvo_pch_default})
if(HALVO_PCH)
  set(halvo_pch_std
    <algorithm> <any> <array> <atomic> <chrono> <cmath> <compare> <concepts> <condition_variable>
    <coroutine> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque> <exception> <expected>
    <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <stop_token>
    <string> <string_view> <system_error> <thread> <type_traits> <typeinfo> <utility> <variant> <vector>)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch/donor.cpp CONTENT "// The precompiled headers' donor (cmake/HalvoLibrary.cmake).\n")
  add_library(halvo_pch OBJECT ${PROJECT_BINARY_DIR}/pch/donor.cpp)
  target_compile_options(halvo_pch PRIVATE -pthread)
  target_precompile_headers(halvo_pch PRIVATE ${halvo_pch_std})
  add_library(halvo_pch_tests OBJECT ${PROJECT_BINARY_DIR}/pch/donor.cpp)
  target_link_libraries(halvo_pch_tests PRIVATE GTest::gtest GTest::gmock)
  # The test executables' own flags (halvo_library).
  target_compile_options(halvo_pch_tests PRIVATE -pthread $<$<CONFIG:RelWithDebInfo>:-O1 -Wno-maybe-uninitialized>)
  target_precompile_headers(halvo_pch_tests PRIVATE ${halvo_pch_std} <gtest/gtest.h> <gmock/gmock.h>)
endif()

# halvo_precompile(<target> <donor>): <target> compiles with <donor>'s precompiled header.
# g++ (-Winvalid-pch, an error here) refuses one made with other code-generation flags.
# -pthread (its _REENTRANT) comes to some targets only through a pkg-config library's flags,
# so every one of them takes it. Through a precompiled <string>, g++ 12 no longer sees that
# the memcpy it inlines is a system header's, and warns falsely that it writes or reads past
# a short string's buffer, in one source in ten; the packaged build, without a precompiled
# header, keeps those three warnings.
function(halvo_precompile target donor)
  if(HALVO_PCH)
    target_compile_options(${target} PRIVATE -pthread -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()

# halvo_library(<folder> [DEPS targets...] [TEST_DEPS targets...] [TEST_SHARDS n]
#               [TEST_PROCESSORS n] [TEST_COST seconds] [SLOW_TESTS patterns...])
# Builds halvo_<folder> from every .cpp below the folder except tests/ and fuzz/, and, when
# <folder>/tests holds sources, the test executable halvo_<folder>_tests run by CTest in
# shards (halvo_test_shards; by default one shard per four test sources); SLOW_TESTS (gtest
# patterns) run apart, one entry each (<folder>_slow, or <folder>_slow_<i> for several), started
# first, each saying in a comment why it is slow;
# <folder>/fuzz/*_fuzz.cc become fuzz targets (cmake/HalvoFuzz.cmake). A sub-folder with a
# CMakeLists.txt of its own is a library of its own and left out.
function(halvo_library folder)
  cmake_parse_arguments(ARG "" "TEST_SHARDS;TEST_PROCESSORS;TEST_COST" "DEPS;TEST_DEPS;SLOW_TESTS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${dir}/tests/")
  list(FILTER sources EXCLUDE REGEX "^${dir}/fuzz/")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  foreach(own IN LISTS nested)
    get_filename_component(sub ${own} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(target halvo_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    if(HALVO_UNITY)
      halvo_batches(${target} ALONE ${HALVO_SOURCES_ALONE} SOURCES ${sources})
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
    halvo_precompile(${target} halvo_pch)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(tests)
    add_executable(${target}_tests ${tests})
    if(HALVO_UNITY_TESTS)
      halvo_batches(${target}_tests ALONE ${HALVO_TESTS_ALONE} SOURCES ${tests})
    endif()
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} halvo_test_watchdog GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE HALVO_TEST_DATA_DIR="${dir}/tests/data")
    # Test code is compiled once and run once: at -O1 it compiles in about two thirds of
    # -O2's time and the tests run as fast (at -O0 the unoptimised template copies a test
    # binary links in slowed the sync schedules eightfold). -O1 warns falsely of
    # maybe-uninitialized values inside <stop_token>; the packaged build still checks.
    target_compile_options(${target}_tests PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -Wno-maybe-uninitialized>)
    # At -O3 g++ 12 inlines a test's std::string assignments across the sources of its batch
    # and warns falsely of uninitialized bytes and overlapping copies (codes' tests); the
    # packaged build keeps every warning for the program's own sources, which it ships.
    target_compile_options(${target}_tests PRIVATE
                           $<$<CONFIG:Release>:-Wno-maybe-uninitialized -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds>)
    halvo_precompile(${target}_tests halvo_pch_tests)
    set(shards ${ARG_TEST_SHARDS})
    if(NOT shards)
      list(LENGTH tests count)
      math(EXPR shards "(${count} + 3) / 4")
    endif()
    set(options)
    if(ARG_TEST_PROCESSORS)
      list(APPEND options PROCESSORS ${ARG_TEST_PROCESSORS})
    endif()
    if(ARG_TEST_COST)
      list(APPEND options COST ${ARG_TEST_COST})
    endif()
    if(ARG_SLOW_TESTS)
      list(JOIN ARG_SLOW_TESTS ":" slow)
      list(APPEND options ARGS --gtest_filter=-${slow})
      # One entry each, so two long ones never queue behind each other in one process.
      list(LENGTH ARG_SLOW_TESTS slowCount)
      set(index 0)
      foreach(pattern IN LISTS ARG_SLOW_TESTS)
        set(entry ${folder}_slow_${index})
        if(slowCount EQUAL 1)
          set(entry ${folder}_slow)
        endif()
        add_test(NAME ${entry} COMMAND ${target}_tests --gtest_brief=1 --gtest_filter=${pattern})
        set(timeout 400)
        if(HALVO_SANITIZED_SLOWDOWN)
          math(EXPR timeout "${timeout} * ${HALVO_SANITIZED_SLOWDOWN}")
        endif()
        set_tests_properties(${entry} PROPERTIES TIMEOUT ${timeout} COST 100 LABELS ${folder})
        # The entry's name by its test, for a folder that ties two entries together.
        set_property(GLOBAL PROPERTY halvo_slow_entry_${pattern} ${entry})
        if(ARG_TEST_PROCESSORS)
          set_tests_properties(${entry} PROPERTIES PROCESSORS ${ARG_TEST_PROCESSORS})
        endif()
        math(EXPR index "${index} + 1")
      endforeach()
    endif()
    halvo_test_shards(${folder} ${target}_tests ${shards} ${options})
  endif()
  halvo_fuzz_targets(${folder} ${target})
endfunction()
