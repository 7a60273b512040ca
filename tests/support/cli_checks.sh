# What the command-line test scripts share, sourced by each after `set -u`:
# a work folder of its own as the current folder (removed at exit), and the
# checks that count failures. A script ends with `finish`.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# check EXPECTED_STATUS DESCRIPTION -- COMMAND...: stdout in out.txt,
# stderr in err.txt.
check() {
  expected=$1 what=$2
  shift 3
  "$@" >out.txt 2>err.txt
  status=$?
  [ "$status" -eq "$expected" ] || { fail "$what: exit $status, expected $expected"; cat out.txt err.txt; }
}

# has FILE DESCRIPTION TEXT: FILE holds a line with TEXT (fixed text).
has() {
  grep -qF -- "$3" "$1" || { fail "$2: no line with '$3' in $1:"; cat "$1"; }
}

# one_error_line DESCRIPTION TEXT: stderr is one line holding TEXT (fixed
# text).
one_error_line() {
  if [ "$(wc -l <err.txt)" -ne 1 ] || ! grep -qF -- "$2" err.txt; then
    fail "$1: stderr is not one line naming '$2':"
    cat err.txt
  fi
}

# The count of failures, and a status that says whether there were any.
finish() {
  echo "$failures failed"
  [ "$failures" -eq 0 ]
}
