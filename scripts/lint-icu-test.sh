#!/usr/bin/env bash
# The ICU checker (scripts/lint-icu.pl) over a small tree, run as the CTest test "lint_icu":
# each line below is written into a file of the tree, and the checker must report exactly the
# ones marked, then leave out an allowed file and name the allowed ones that name ICU no more.
set -uo pipefail
checker="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lint-icu.pl"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
cd "$tree" || exit 1

put() {
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >>"$1"
}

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

failed=0
# check <name> <allow file or ""> <expected lines...>
check() {
  local name="$1" allow="$2"
  shift 2
  local got want
  got="$(find . -type f | sed 's|^\./||' | perl "$checker" $allow | LC_ALL=C sort)"
  want="$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)"
  if [[ "$got" != "$want" ]]; then
    echo "lint_icu: $name: the checker's report differs (- wanted, + got):"
    diff <(echo "$want") <(echo "$got") | grep '^[<>]' | sed 's/^</-/; s/^>/+/'
    failed=1
  fi
}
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
