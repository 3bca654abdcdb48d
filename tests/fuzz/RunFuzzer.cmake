# Runs one libFuzzer target from its starting corpus; new inputs go to a scratch folder, and a fault
# leaves its input there (crash-*, timeout-*), to be added to the corpus once fixed.
#   cmake -DFUZZER=... -DRUNS=... -DSEED=... -DMAX_LEN=... -DDICTIONARY=... -DCORPUS=... -DWORK=... -P RunFuzzer.cmake
# By default RUNS inputs from a fixed random start, the same every time. For longer runs (scripts/fuzz.sh)
# the environment may ask for ZELMOR_FUZZ_RUNS inputs, or ZELMOR_FUZZ_SECONDS from a random seed.
if(DEFINED ENV{ZELMOR_FUZZ_SECONDS})
    set(budget -max_total_time=$ENV{ZELMOR_FUZZ_SECONDS})
elseif(DEFINED ENV{ZELMOR_FUZZ_RUNS})
    set(budget -runs=$ENV{ZELMOR_FUZZ_RUNS} -seed=${SEED})
else()
    set(budget -runs=${RUNS} -seed=${SEED})
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
string(TIMESTAMP start "%s")
execute_process(
    COMMAND "${FUZZER}" ${budget} -max_len=${MAX_LEN} -dict=${DICTIONARY}
            -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=${WORK}/
            "${WORK}/corpus" "${CORPUS}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
string(TIMESTAMP end "%s")
math(EXPR seconds "${end} - ${start}")

string(REGEX MATCHALL "stat::[a-z_]+: *[0-9]+" stats "${output}")
string(REPLACE ";" "\n" stats "${stats}")
message("${stats}\nseconds: ${seconds}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${output}\nThe fuzzer found a fault; its input is in ${WORK}")
endif()
