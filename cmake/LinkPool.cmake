# Links run in a Ninja job pool sized from the machine's memory, read at configure time:
# the test executables' links are the build's largest processes, and as many at once as
# there are cores once had the kernel kill three of them on a machine of 15 cores and 23 GB.
# Compiles keep every core. Measured with gold: halvo_app_tests takes 2.0 GB to link in the
# release build; an ASan test executable of 1 GB takes 4.3 GB, and the largest are twice that.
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
