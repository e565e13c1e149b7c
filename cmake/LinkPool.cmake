# Links run in a Ninja job pool sized from the machine's memory, read at configure time:
# the test executables' links are the build's largest processes, and as many at once as
# there are cores once had the kernel kill three of them on a machine of 15 cores and 23 GB.
# Measured with gold: halvo_app_tests takes 2.0 GB to link in the release build; an ASan
# test executable of 1 GB takes 4.3 GB, and the largest are twice that.
if(HALVO_SANITIZE)
  set(halvo_link_memory_default 8000)
else()
  set(halvo_link_memory_default 2000)
endif()
set(HALVO_LINK_MEMORY_MB ${halvo_link_memory_default} CACHE STRING "Memory one link may take (MiB), for the link pool's size")
# What the compiles beside the links and the rest of the system keep (MiB).
set(HALVO_LINK_MEMORY_KEPT_MB 4000 CACHE STRING "Memory the link pool leaves to the compiles and the system (MiB)")
cmake_host_system_information(RESULT halvo_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR halvo_link_jobs "(${halvo_memory_mb} - ${HALVO_LINK_MEMORY_KEPT_MB}) / ${HALVO_LINK_MEMORY_MB}")
if(halvo_link_jobs LESS 1)
  set(halvo_link_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS halvo_link=${halvo_link_jobs})
set(CMAKE_JOB_POOL_LINK halvo_link)
message(STATUS "Links run ${halvo_link_jobs} at a time (${halvo_memory_mb} MiB, ${HALVO_LINK_MEMORY_MB} MiB a link)")

# A sanitized compile of one of the larger unity batches takes up to 1.9 GB, three to five
# times a release one: Ninja's default (cores + 2) of them at once outgrew a machine of 15
# cores and 23 GB, which then ended compiles for memory. Sanitized compiles run in a pool
# of their own, sized the same way; every other build's compiles keep every core.
if(HALVO_SANITIZE)
  set(HALVO_COMPILE_MEMORY_MB 2000 CACHE STRING "Memory one sanitized compile may take (MiB), for the compile pool's size")
  set(HALVO_COMPILE_MEMORY_KEPT_MB 2000 CACHE STRING "Memory the compile pool leaves to the system (MiB)")
  math(EXPR halvo_compile_jobs "(${halvo_memory_mb} - ${HALVO_COMPILE_MEMORY_KEPT_MB}) / ${HALVO_COMPILE_MEMORY_MB}")
  if(halvo_compile_jobs LESS 1)
    set(halvo_compile_jobs 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS halvo_compile=${halvo_compile_jobs})
  set(CMAKE_JOB_POOL_COMPILE halvo_compile)
  message(STATUS "Sanitized compiles run ${halvo_compile_jobs} at a time (${HALVO_COMPILE_MEMORY_MB} MiB a compile)")
endif()
