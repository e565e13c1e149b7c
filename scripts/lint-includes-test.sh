#!/usr/bin/env bash
# The include checker (scripts/lint-includes.pl) over a small tree of libraries, run as the
# CTest test "lint_includes": each include below is written into a file of the tree, and the
# checker must report exactly the ones marked, then leave out an allowed file and name an
# allowed one that has nothing to report.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lint-test-lib.sh"
lint_test_start lint-includes.pl lint_includes
put CMakeLists.txt 'add_subdirectory(base)'
put base/CMakeLists.txt 'halvo_library(base DEPS PkgConfig::CAIRO)'
put extra/CMakeLists.txt 'halvo_library(extra DEPS halvo_base)'
put mid/CMakeLists.txt 'halvo_library(mid DEPS halvo_base nlohmann_json::nlohmann_json)'
put mid/inner/CMakeLists.txt 'halvo_library(midinner DEPS halvo_base)'
put mid/module/CMakeLists.txt 'add_library(halvo_module MODULE Module.cpp)'
put top/CMakeLists.txt 'halvo_library(top DEPS halvo_mid)
add_executable(top-tool main.cpp)
target_link_libraries(top-tool PRIVATE halvo_base)'
put side/CMakeLists.txt 'halvo_library(side DEPS halvo_base # halvo_top is named only in this comment
  TEST_DEPS halvo_mid SLOW_TESTS Side.halvo_top)
target_link_libraries(halvo_side PRIVATE halvo_extra)'
for header in base/Base.hpp base/tests/Helper.hpp extra/Extra.hpp mid/Mid.hpp mid/inner/Inner.hpp \
  top/Top.hpp loose/Loose.hpp; do
  put "$header" '#pragma once'
done

# includer | include | what the checker says of it ("-": nothing)
cases=(
  "mid/Mid.cpp|base/Base.hpp|-"
  "top/Top.cpp|base/Base.hpp|-"
  "side/Side.cpp|extra/Extra.hpp|-"
  "side/Side.cpp|<vector>|-"
  "side/tests/SideTest.cpp|mid/Mid.hpp|-"
  "side/tests/SideTest.cpp|base/tests/Helper.hpp|-"
  "side/Side.cpp|mid/Mid.hpp|halvo_side includes mid/Mid.hpp of halvo_mid, which it does not link"
  "side/Side.cpp|top/Top.hpp|halvo_side includes top/Top.hpp of halvo_top, which it does not link"
  "side/Side.cpp|base/tests/Helper.hpp|halvo_side includes base/tests/Helper.hpp of halvo_base_tests, which it does not link"
  "side/tests/SideTest.cpp|top/Top.hpp|halvo_side_tests includes top/Top.hpp of halvo_top, which it does not link"
  "base/Base.hpp|mid/Mid.hpp|halvo_base includes mid/Mid.hpp of halvo_mid, which it does not link"
  "mid/Mid.cpp|mid/inner/Inner.hpp|halvo_mid includes mid/inner/Inner.hpp of halvo_midinner, which it does not link"
  "mid/Mid.cpp|inner/Inner.hpp|halvo_mid includes mid/inner/Inner.hpp of halvo_midinner, which it does not link"
  "mid/module/Module.cpp|mid/Mid.hpp|halvo_module includes mid/Mid.hpp of halvo_mid, which it does not link"
  "top/main.cpp|base/Base.hpp|-"
  "top/main.cpp|top/Top.hpp|top-tool includes top/Top.hpp of halvo_top, which it does not link"
  "top/Top.cpp|loose/Loose.hpp|halvo_top includes loose/Loose.hpp, which no library holds"
)
expected=()
for row in "${cases[@]}"; do
  IFS='|' read -r file include says <<<"$row"
  if [[ "$include" == \<* ]]; then put "$file" "#include $include"; else put "$file" "#include \"$include\""; fi
  [[ "$says" == - ]] || expected+=("$file:$(wc -l <"$file"): $says")
done

check "every include" "" "${expected[@]}"

printf '%s\n' '# a comment line' 'side/Side.cpp  # why it may' 'extra/Extra.hpp' >allow.txt
allowedRest=()
for line in "${expected[@]}"; do
  [[ "$line" == side/Side.cpp:* ]] || allowedRest+=("$line")
done
check "with an allow list" allow.txt "${allowedRest[@]}" \
  "allow.txt:3: extra/Extra.hpp includes only what it links now: take it off the list"
exit $failed
