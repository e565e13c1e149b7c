# Sourced by the lint checkers' tests: a fresh tree to write files into, and one way to run a
# checker over it and compare its report with the lines wanted.

# lint_test_start <checker file beside the test> <the CTest test's name>
lint_test_start() {
  checker="$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)/$1"
  lint_test_name="$2"
  tree="$(mktemp -d)"
  trap 'rm -rf "$tree"' EXIT
  cd "$tree" || exit 1
  failed=0
}

# put <path> <text>: appends the text as lines of the file, making its folder.
put() {
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >>"$1"
}

# check <name> <arguments or ""> <expected lines...>: the checker's report over every file of the
# tree must be exactly the lines given, in any order; a difference is printed and fails the test.
check() {
  local name="$1" args="$2"
  shift 2
  local got want
  got="$(find . -type f | sed 's|^\./||' | perl "$checker" $args 2>&1 | LC_ALL=C sort)"
  want="$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)"
  if [[ "$got" != "$want" ]]; then
    echo "$lint_test_name: $name: the checker's report differs (- wanted, + got):"
    diff <(echo "$want") <(echo "$got") | grep '^[<>]' | sed 's/^</-/; s/^>/+/'
    failed=1
  fi
}
