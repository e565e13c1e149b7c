# halvo_fuzz_targets(<folder> <library>)
# Every <folder>/fuzz/<name>_fuzz.cc is a libFuzzer target fuzz_<folder>_<name> over
# <library>. A packager's Release build compiles every one in `all` (CI's, so a target cannot
# rot unseen), any build does with `ninja fuzz_targets`; the tests never run them, so the
# developer's and the sanitized `all` leave them out. Only with HALVO_FUZZ=ON is one linked
# against clang's libFuzzer engine:
#   cmake -S . -B build/fuzz -G Ninja -DHALVO_FUZZ=ON -DHALVO_SANITIZE=ON \
#         -DCMAKE_CXX_FLAGS=-fsanitize-coverage=trace-cmp
#   ninja -C build/fuzz fuzz_codes_otpauth
#   build/fuzz/codes/fuzz_codes_otpauth -use_value_profile=1 -max_total_time=180 codes/fuzz/corpus/otpauth
# g++ has no -fsanitize=fuzzer and gives comparison traces only (no edge coverage), hence
# -use_value_profile=1. Fuzz sources end in .cc, and the library glob skips fuzz/ anyway.
option(HALVO_FUZZ "Link the libFuzzer targets (and build them in all)" OFF)
if(HALVO_FUZZ)
  file(GLOB halvo_libfuzzer_candidates /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  list(SORT halvo_libfuzzer_candidates ORDER DESCENDING)
  if(NOT halvo_libfuzzer_candidates)
    message(FATAL_ERROR "libFuzzer runtime not found (Debian package libclang-rt-14-dev or clang)")
  endif()
  list(GET halvo_libfuzzer_candidates 0 halvo_libfuzzer_default)
  set(HALVO_LIBFUZZER "${halvo_libfuzzer_default}" CACHE FILEPATH "libFuzzer engine archive (libclang_rt.fuzzer)")
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Release" OR HALVO_FUZZ)
  set(halvo_fuzz_in_all ON)
else()
  set(halvo_fuzz_in_all OFF)
endif()
add_custom_target(fuzz_targets)

function(halvo_fuzz_targets folder library)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cc)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    set(target fuzz_${folder}_${name})
    if(HALVO_FUZZ)
      add_executable(${target} ${src} ${PROJECT_SOURCE_DIR}/cmake/fuzz/gcc_coverage_support.cc)
      target_link_libraries(${target} PRIVATE ${library} ${HALVO_LIBFUZZER})
    else()
      add_library(${target} OBJECT ${src})
      target_link_libraries(${target} PRIVATE ${library})
    endif()
    if(NOT halvo_fuzz_in_all)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    add_dependencies(fuzz_targets ${target})
  endforeach()
endfunction()
