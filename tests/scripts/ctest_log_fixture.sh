# Sourced by the tests of test.sh's counting: ctest_log_block <name> <result line> [output lines...]
# prints one test's block as CTest's Testing/Temporary/LastTest.log holds it.
ctest_log_block() {
    local name=$1 result=$2
    shift 2
    printf '%s\n' "4/5 Testing: $name" "4/5 Test: $name" "Command: \"wine-run.sh\" \"x64\"" "Directory: /build" \
        "\"$name\" start time: Dec 17 06:16 UTC" "Output:" "----------------------------------------------------------" \
        "$@" "<end of output>" "Test time =   0.51 sec" "----------------------------------------------------------" \
        "$result" "\"$name\" end time: Dec 17 06:16 UTC" "----------------------------------------------------------" ""
}

# The line CTest closes LastTest.log with once the run is over.
ctest_log_end() {
    printf '%s\n' "End testing: Dec 17 06:17 UTC"
}
