# Run after each build of a harness executable: asks it for its suites and
# writes one CTest entry per suite, named <PREFIX>.<suite>, into OUTPUT.
# Usage: cmake -DEXECUTABLE=... -DPREFIX=... -DOUTPUT=... -P discover_suites.cmake
execute_process(COMMAND ${EXECUTABLE} --list-suites
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --list-suites failed: ${status}")
endif()
string(REGEX MATCHALL "[^\n]+" suites "${listing}")
if(NOT suites)
    message(FATAL_ERROR "${EXECUTABLE} registers no suite")
endif()
set(content "")
foreach(suite IN LISTS suites)
    string(APPEND content "add_test(${PREFIX}.${suite} \"${EXECUTABLE}\" \"${suite}.\")\n")
endforeach()
file(WRITE ${OUTPUT} "${content}")
