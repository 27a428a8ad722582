#!/bin/sh
# The fault matrix's own check: runs the matrix's cells of one kind of control command against
# tarn with the error of that kind ignored (ignore_ctl_error preloaded). Every row that sends the
# kind must fail; a row that passes means the matrix cannot see a lost error there.
#   matrix_mutants.sh E2E_TESTS LIBRARY DIGIT CELLS     e.g. ... 3 commit
set -u
E2E=$1
# tarn runs in scratch folders: the library by its absolute path
LIB=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
DIGIT=$3
CELLS=$4
out=$(TARN_MATRIX_MUTANT="$LIB:$DIGIT" TARN_MATRIX_CELLS="$CELLS" "$E2E" --gtest_filter='Rows/FaultMatrixTest.*' 2>&1)
passed=$(printf '%s\n' "$out" | sed -n 's/^\[       OK \] \([^ ]*\).*/\1/p')
# Each row once (the summary at the end names the failed ones again).
failed=$(printf '%s\n' "$out" | sed -n 's/^\[  FAILED  \] \(Rows\/[^ ,]*\).*/\1/p' | sort -u | wc -l)
skipped=$(printf '%s\n' "$out" | sed -n 's/^\[  SKIPPED \] \(Rows\/[^ ,]*\).*/\1/p' | sort -u | wc -l)
echo "errors of $CELLS commands ($DIGIT:...) ignored: $failed rows failed, $skipped rows send none"
if [ -n "$passed" ] || [ "$failed" -eq 0 ]; then
    printf 'the matrix passed despite the ignored error:\n%s\n' "${passed:-(no row failed)}"
    exit 1
fi
