#!/bin/sh
# The fault matrix's own check: for each kind of control command, runs the matrix's cells of that
# kind against tarn with the error of that kind ignored (ignore_ctl_error preloaded). Every row
# that sends the kind must fail; a row that passes means the matrix cannot see a lost error there.
#   matrix_mutants.sh E2E_TESTS LIBRARY
set -u
E2E=$1
LIB=$2
status=0
for kind in 1:read_start 2:write_start 3:commit 0:final_idle; do
    digit=${kind%%:*}
    cell=${kind#*:}
    out=$(TARN_MATRIX_MUTANT="$LIB:$digit" "$E2E" --gtest_filter="Rows/FaultMatrixTest.Cell/*_$cell" 2>&1)
    passed=$(printf '%s\n' "$out" | sed -n 's/^\[       OK \] \([^ ]*\).*/\1/p')
    failed=$(printf '%s\n' "$out" | grep -c '^\[  FAILED  \] Rows/.*(')
    skipped=$(printf '%s\n' "$out" | grep -c '^\[  SKIPPED \] Rows/.*(')
    echo "ignoring errors of $cell commands ($digit): $failed rows failed, $skipped rows send none"
    if [ -n "$passed" ] || [ "$failed" -eq 0 ]; then
        status=1
        printf 'the matrix passed despite the ignored error:\n%s\n' "${passed:-(no row failed)}"
    fi
done
exit $status
