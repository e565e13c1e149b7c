#!/usr/bin/env bash
# The ICU checker (scripts/lint-icu.pl) over a small tree, run as the CTest test "lint_icu":
# each line below is written into a file of the tree, and the checker must report exactly the
# ones marked, then leave out an allowed file and name the allowed ones that name ICU no more.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lint-test-lib.sh"
lint_test_start lint-icu.pl lint_icu

# file | line | reported ("-": nothing)
cases=(
  "platform/Text.cpp|icu::UnicodeString u;|-"
  "platform/tests/TextTest.cpp|icu::Locale::getRoot();|-"
  "kit/Grid.cpp|std::unique_ptr<icu::Calendar> cal;|yes"
  "kit/Grid.hpp|icu :: TimeZone* zone();|yes"
  "kit/fuzz/grid_fuzz.cc|const auto u = icu::UnicodeString::fromUTF8(text);|yes"
  "kit/tests/GridTest.cpp|using icu::UnicodeString;|yes"
  "kit/Alias.cpp|namespace u = icu;|yes"
  "kit/Using.cpp|using namespace icu;|yes"
  "kit/Comment.cpp|  // icu::Calendar counts months here, not days|-"
  "kit/Plain.cpp|std::string lexicu::name; // no such namespace: a word ending in icu|-"
  "kit/Header.cpp|#include <unicode/calendar.h>|-"
  "kit/Notes.md|icu::Calendar in a document|-"
  "kit/Script.py|icu::Calendar in another language|-"
  "side/platform/Inner.cpp|icu::Locale locale;|yes"
)
expected=()
for row in "${cases[@]}"; do
  IFS='|' read -r file line says <<<"$row"
  put "$file" "$line"
  [[ "$says" == - ]] || expected+=("$file:$(wc -l <"$file"): names icu:: outside platform/")
done

check "every line" "" "${expected[@]}"

printf '%s\n' '# a comment line' 'kit/Grid.cpp  # why it may' 'kit/Plain.cpp' 'kit/Gone.cpp' >allow.txt
allowedRest=()
for line in "${expected[@]}"; do
  [[ "$line" == kit/Grid.cpp:* ]] || allowedRest+=("$line")
done
check "with an allow list" allow.txt "${allowedRest[@]}" \
  "allow.txt:3: kit/Plain.cpp names no icu:: now: take it off the list" \
  "allow.txt:4: kit/Gone.cpp names no icu:: now: take it off the list"
exit $failed
