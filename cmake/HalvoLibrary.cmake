# halvo_library(<folder> [DEPS targets...])
# Builds halvo_<folder> from every .cpp below the folder except tests/, and, when
# <folder>/tests holds sources, the test executable halvo_<folder>_tests run by CTest.
function(halvo_library folder)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${dir}/tests/")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(target halvo_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_tests PRIVATE HALVO_TEST_DATA_DIR="${dir}/tests/data")
    add_test(NAME ${folder} COMMAND ${target}_tests --gtest_brief=1)
    set_tests_properties(${folder} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# halvo_fuzz_targets(<folder>): with HALVO_FUZZ on, one libFuzzer target fuzz_<folder>_<name>
# per <folder>/fuzz/<name>_fuzz.cc, linked with halvo_<folder>, built on demand only:
#   cmake -S . -B build/fuzz -G Ninja -DHALVO_FUZZ=ON -DHALVO_SANITIZE=ON \
#         -DCMAKE_CXX_FLAGS=-fsanitize-coverage=trace-cmp
#   ninja -C build/fuzz fuzz_codes_otpauth && build/fuzz/codes/fuzz_codes_otpauth -use_value_profile=1 \
#         -max_total_time=180 codes/fuzz/corpus/otpauth
# g++ has no -fsanitize=fuzzer: the targets link clang's libFuzzer runtime, which learns
# from the comparison traces g++ emits (hence -use_value_profile=1).
option(HALVO_FUZZ "Build the libFuzzer targets of the readers of outside input" OFF)
function(halvo_fuzz_targets folder)
  if(NOT HALVO_FUZZ)
    return()
  endif()
  file(GLOB libfuzzer /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  if(NOT libfuzzer)
    message(FATAL_ERROR "libFuzzer runtime not found (Debian package libclang-rt-dev or clang)")
  endif()
  list(GET libfuzzer 0 libfuzzer)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cc)
  foreach(src IN LISTS fuzzers)
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    add_executable(fuzz_${folder}_${name} ${src} ${PROJECT_SOURCE_DIR}/cmake/fuzz/gcc_coverage_support.cc)
    target_link_libraries(fuzz_${folder}_${name} PRIVATE halvo_${folder} ${libfuzzer})
    set_target_properties(fuzz_${folder}_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endforeach()
endfunction()
