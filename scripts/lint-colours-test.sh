#!/usr/bin/env bash
# The colour checker (scripts/lint-colours.pl) over a small tree, run as the CTest test
# "lint_colours": each line below is written into a file of the tree, and the checker must
# report exactly the ones marked, then keep an allowed file within its count, report one over
# it, and name the entries whose files have fewer colours than they take.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lint-test-lib.sh"
lint_test_start lint-colours.pl lint_colours

# file | line | what the checker says of it ("-": nothing)
cases=(
  "screen/A.cpp|View(Color::white(0.42)).frame(4, 4);|Color::white("
  "screen/A.cpp|auto c = ui::Color::black();|ui::Color::black("
  "screen/A.cpp|.background(Color::clear())|Color::clear("
  "screen/A.cpp|Color::rgb255(235, 235, 245, 0.62)|Color::rgb255("
  "screen/A.cpp|PaletteColor::hex(0xE07A55)|PaletteColor::hex("
  "screen/A.cpp|View(Color{1, 1, 1, 0.07})|Color{1"
  "screen/A.cpp|return PaletteColor(0.5, 0.5, 0.5);|PaletteColor(0"
  "screen/A.cpp|const Color quiet{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.62};|Color quiet{2"
  "screen/A.cpp|inline constexpr PaletteColor tile{.11, 1, 1};|PaletteColor tile{."
  "screen/A.cpp|ink = Color::white(hovering ? 0.6 : 0.42);|Color::white("
  "screen/A.cpp|.fill(Palette::hairline)|-"
  "screen/A.cpp|View(Color(Palette::fill))|-"
  "screen/A.cpp|ink = Color{in[0], in[1], in[2], in[3]};|-"
  "screen/A.cpp|platform::CalendarColor{0.2, 0.4, 0.6}|-"
  "screen/A.cpp|PaletteColor mixed(const PaletteColor& other, double amount) const;|-"
  "screen/A.cpp|Color white(double a) { return Palette::ink.opacity(a); }|-"
  "screen/A.cpp|// once Color::white(0.5), now a name|-"
  "screen/B.hpp|.foregroundColor(Color::white(0.6))  // the row's ink|Color::white("
  "kit/style/Palette.hpp|inline constexpr PaletteColor ink{1, 1, 1, 1};|-"
  "ui/Paint.cpp|Color c = Color::white();|-"
  "bench/ui_render.cpp|View(Color::black())|-"
  "screen/tests/ATest.cpp|EXPECT_EQ(ink, Color::white(0.42));|-"
  "screen/notes.md|Color::white(0.42)|-"
)
expected=()
for row in "${cases[@]}"; do
  IFS='|' read -r file line says <<<"$row"
  put "$file" "$line"
  [[ "$says" == - ]] || expected+=("$file:$(wc -l <"$file"): $says is a colour written as numbers")
done

check "every colour" "" "${expected[@]}"

onlyA=()
onlyB=()
for line in "${expected[@]}"; do
  if [[ "$line" == screen/A.cpp:* ]]; then onlyA+=("$line"); else onlyB+=("$line"); fi
done
# A keeps its ten within ten; B is over its count of nought; a file with fewer than its
# count, and one gone, are named.
printf '%s\n' '# a comment line' "screen/A.cpp ${#onlyA[@]}  # why it may" 'screen/B.hpp 0' \
  'screen/C.cpp 2' 'screen/Gone.cpp 1' >allow.txt
put screen/C.cpp 'View(Color::white())'
check "with an allow list" allow.txt "${onlyB[@]}" \
  "screen/B.hpp: 1 colours written as numbers, where allow.txt takes 0" \
  "allow.txt:4: screen/C.cpp has 1 colours written as numbers now: lower its count to 1" \
  "allow.txt:5: screen/Gone.cpp has no colour written as numbers now: take it off the list"

printf '%s\n' "screen/A.cpp $((${#onlyA[@]} - 1))" >allow.txt
check "over its count" allow.txt "${expected[@]}" "screen/C.cpp:1: Color::white( is a colour written as numbers" \
  "screen/A.cpp: ${#onlyA[@]} colours written as numbers, where allow.txt takes $((${#onlyA[@]} - 1))"
exit $failed
