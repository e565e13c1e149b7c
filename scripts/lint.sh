#!/usr/bin/env bash
# House rules a compiler cannot check, run as the CTest test "lint". Each failure says
# what to do instead. Usage: scripts/lint.sh (from anywhere).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
failed=0
# rule <message> <grep -E pattern> [paths to leave out, as grep -v -E patterns]
rule() {
  local message="$1" pattern="$2" allowed="${3:-^$}"
  local hits
  hits="$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' '*.cc' | grep -v -E "$allowed" | xargs -r grep -n -E -- "$pattern" || true)"
  if [[ -n "$hits" ]]; then
    echo "lint: $message"
    echo "$hits" | sed 's/^/  /'
    failed=1
  fi
}
rule "return platform::Result<T, E> (platform/Result.hpp), which cannot be dropped, instead of std::expected" \
  'std::expected<' '^platform/Result\.hpp$'
rule "stop on a broken invariant with platform::cannotHappen(\"what failed\") (platform/CannotHappen.hpp), not a bare abort" \
  'std::abort\(\)|[^_a-zA-Z]abort\(\);' '^platform/CannotHappen\.cpp$|/fuzz/'
rule "no Swift-style MARK lines: a blank line or a short comment about why" '//[[:space:]]*MARK:'
fuzz="$(git ls-files --cached --others --exclude-standard -- '*CMakeLists.txt' '*.cmake' | grep -v -E '^cmake/Halvo(Fuzz|Library)\.cmake$' \
  | xargs -r grep -n -E 'libclang_rt\.fuzzer|HALVO_FUZZ|halvo_fuzz_targets' || true)"
if [[ -n "$fuzz" ]]; then
  echo "lint: fuzz targets come from halvo_library: put <name>_fuzz.cc in <folder>/fuzz/ (cmake/HalvoFuzz.cmake), no build rules of their own"
  echo "$fuzz" | sed 's/^/  /'
  failed=1
fi
awaited="$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.hpp' | xargs -r perl scripts/lint-co-await-lambdas.pl)"
if [[ -n "$awaited" ]]; then
  echo "lint: g++ 12 destroys a lambda built inside a co_await expression twice: name it first (auto start = [x] {...};"
  echo "  then co_await awaitCompletion<T>(std::move(start))), as platform/Task.hpp says"
  echo "$awaited" | sed 's/^/  /'
  failed=1
fi
# checker <perl checker> <allow list> <message lines...>: a checker over the tracked files,
# its findings printed under the message.
checker() {
  local script="$1" allow="$2" hits
  shift 2
  hits="$(git ls-files --cached --others --exclude-standard | perl "$script" "$allow")"
  if [[ -n "$hits" ]]; then
    printf '%s\n' "$@"
    echo "$hits" | sed 's/^/  /'
    failed=1
  fi
}
checker scripts/lint-includes.pl scripts/lint-includes.allow \
  "lint: a library includes only its own headers and those of the libraries its link list (DEPS, TEST_DEPS) reaches: link the library in DEPS if it stands below, or pass what is needed in through a small interface the wiring fills, as the notices' NoticeSeams do"
checker scripts/lint-icu.pl scripts/lint-icu.allow \
  "lint: ICU stays inside platform/: call the text module (platform/UnicodeText.hpp, platform/TextPattern.hpp), the locale's formats (platform/LocaleFormat.hpp) or the calendar days (platform/CalendarDays.hpp), and add what is missing there; scripts/lint-icu.allow names the files that do not hold yet, and only shrinks"
checker scripts/lint-setting-reads.pl scripts/lint-setting-reads.allow \
  "lint: read a setting through Settings::read, stored or readOrSeed (settingkeys/SettingRead.hpp) or the settings store, not the user defaults by hand; scripts/lint-setting-reads.allow keeps the files that do not yet, with their counts, and only shrinks"
checker scripts/lint-dead-names.pl scripts/lint-dead-names.allow \
  "lint: a function or constant nothing names is dead code: remove it (and a test whose only subject it was); a name the language or a library calls without the tree naming it goes in scripts/lint-dead-names.allow with why"
checker scripts/lint-colours.pl scripts/lint-colours.allow \
  "lint: a colour is named once, in the palette (kit/style/Palette.hpp): use the palette's name for it, or add it there" \
  "  under a name if the palette has none; a file on scripts/lint-colours.allow keeps at most its count, and the list only shrinks"
exit $failed
