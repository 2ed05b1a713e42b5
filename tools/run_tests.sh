#!/bin/sh
# Runs CTest in BUILD_DIR and prints one short line per test: its place,
# its result and time, and its name, within 100 columns; then the output of
# each test that failed, and a count. The lines come from CTest's JUnit
# report (BUILD_DIR/ctest.xml), not from its console text, which goes whole
# to BUILD_DIR/ctest.log. Ends with 0 when CTest ended with 0 and the report
# holds no failed test, 1 otherwise.
#   run_tests.sh BUILD_DIR JOBS [CTEST_ARGS...]
set -u
build=${1:?usage: run_tests.sh BUILD_DIR JOBS [CTEST_ARGS...]}
jobs=${2:-2}
shift 2
build=$(cd "$build" && pwd) || exit 1
report=$build/ctest.xml
log=$build/ctest.log
rm -f "$report"
echo "tests: running (CTest's log: $log)"
(cd "$build" && ctest --output-on-failure --output-junit "$report" -j "$jobs" "$@") >"$log" 2>&1
ctest_status=$?
if [ ! -f "$report" ]; then
    cat "$log"
    echo "tests: CTest wrote no report (status $ctest_status)"
    exit 1
fi
python3 - "$report" "$ctest_status" <<'PY'
import sys
import xml.etree.ElementTree as ET

report, ctest_status = sys.argv[1], int(sys.argv[2])
cases = ET.parse(report).getroot().findall("testcase")
width = 100
failed, skipped = [], 0
for n, case in enumerate(cases, 1):
    name, seconds = case.get("name"), float(case.get("time", "0"))
    failure = case.find("failure")
    if failure is not None:
        result = "***" + (failure.get("message") or "Failed")
        failed.append(case)
    elif case.get("status") in ("notrun", "disabled") or case.find("skipped") is not None:
        result = "Skipped"
        skipped += 1
    else:
        result = "Passed"
    line = "%8s  %-18s %s" % (f"{n}/{len(cases)}", f"{result} {seconds:.2f} s", name)
    print(line if len(line) <= width else line[: width - 3] + "...")
for case in failed:
    print(f"\n--- {case.get('name')}:")
    print((case.findtext("system-out") or "").rstrip())
print(f"\ntests: {len(cases) - len(failed) - skipped} passed, {len(failed)} failed, {skipped} skipped")
if failed:
    sys.exit(1)
if ctest_status != 0:
    sys.exit(2)
PY
status=$?
if [ $status -eq 2 ]; then
    # CTest failed with no failed test in its report (no test matched, a
    # test could not start): what it said is at the end of its log.
    tail -20 "$log"
    echo "tests: CTest ended with status $ctest_status"
fi
[ $status -eq 0 ]
