#!/usr/bin/env bash
# The dead-name checker (scripts/lint-dead-names.pl) over a small tree, run as the CTest test
# "lint_dead_names": the checker must report exactly the names marked below, then leave out
# an allowed name and name the allowed ones that are used or gone.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lint-test-lib.sh"
lint_test_start lint-dead-names.pl lint_dead_names
put lib/Lib.hpp '#pragma once
#include <exception>
#include <string>
namespace lib {
int called(int n);
int declaredAndDefined(int n);
int onlyInAComment();
int onlyInAString();
int onlyByTests();
int recursive(int n);
int overloaded(int n);
int overloaded(std::string s);
inline constexpr int kUsedLimit = 3;
inline constexpr int kUnusedLimit = 4;
int counter = 0;
struct Base {
  virtual ~Base() = default;
  virtual void drawn() = 0;
  virtual void neverCalled() = 0;
  bool operator==(const Base&) const = default;
};
int drawAll(Base& b);
struct Failure : std::exception {
  const char* what() const noexcept override { return "failed"; }
};
struct Leaf : Base {
  void drawn() override {}
  void neverCalled() override {}
};
struct Waiter {
  bool await_ready() const { return true; }
};
#define LIB_USED_MACRO 1
#define LIB_UNUSED_MACRO 2
}'
put lib/Lib.cpp '#include "lib/Lib.hpp"
namespace lib {
int called(int n) { return n + kUsedLimit + LIB_USED_MACRO; }
int declaredAndDefined(int n) { return n; }
// onlyInAComment() is mentioned here only
/* and here: onlyInAComment() */
int onlyInAComment() { return 0; }
int onlyInAString() { return 1; }
int onlyByTests() { return 2; }
int recursive(int n) { return n > 0 ? recursive(n - 1) : 0; }
int overloaded(int n) { return n; }
int overloaded(std::string s) { return static_cast<int>(s.size()); }
int drawAll(Base& b) { b.drawn(); return 0; }
}'
put app/main.cpp '#include "lib/Lib.hpp"
#include <cstdio>
int main() {
  const char* raw = R"(say "// not a comment)"; int a = lib::called(1);
  const char* url = "http://example.org"; int b = lib::overloaded(2);
  std::printf("%s %s onlyInAString\n", raw, url);
  int million = 1'"'"'000'"'"'000; char quote = '"'"'\'"'"''"'"';
  lib::Leaf leaf;
  return a + b + million + quote + lib::drawAll(leaf);
}'
put lib/tests/LibTest.cpp '#include "lib/Lib.hpp"
#include <gtest/gtest.h>
TEST(Lib, OnlyByTests) { EXPECT_EQ(lib::onlyByTests(), 2); }'

# name | what the checker says of it ("-": nothing)
cases=(
  "called|-"
  "declaredAndDefined|lib/Lib.hpp:6: declaredAndDefined is named only where it is declared: remove it"
  "onlyInAComment|lib/Lib.hpp:7: onlyInAComment is named only where it is declared: remove it"
  "onlyInAString|-"
  "onlyByTests|-"
  "recursive|-"
  "overloaded|-"
  "kUsedLimit|-"
  "kUnusedLimit|lib/Lib.hpp:14: kUnusedLimit is named only where it is declared: remove it"
  "counter|-"
  "drawn|-"
  "neverCalled|-"
  "what|-"
  "await_ready|-"
  "main|-"
  "LIB_USED_MACRO|-"
  "LIB_UNUSED_MACRO|lib/Lib.hpp:34: LIB_UNUSED_MACRO is named only where it is declared: remove it"
)
expected=()
for row in "${cases[@]}"; do
  IFS='|' read -r name says <<<"$row"
  [[ "$says" == - ]] || expected+=("$says")
done

check "every name" "" "${expected[@]}"

printf '%s\n' '# a comment line' 'kUnusedLimit  # why it stays' 'called' 'goneLongAgo' >allow.txt
allowedRest=()
for line in "${expected[@]}"; do
  [[ "$line" == *" kUnusedLimit "* ]] || allowedRest+=("$line")
done
check "with an allow list" allow.txt "${allowedRest[@]}" \
  "allow.txt:3: called is named now: take it off the list" \
  "allow.txt:4: goneLongAgo is declared nowhere now: take it off the list"
check "named only by tests" "--tests" "lib/Lib.hpp:9: onlyByTests is named only by tests"
exit $failed
