# Makes the manual page of carvelctl with help2man from the program's own help:
# the general --help, then a COMMANDS section with each subcommand's --help.
# Usage: cmake -DCARVELCTL=<program> -DHELP2MAN=<help2man> -DOUTPUT=<file.1>
#              -DINCLUDE=<scratch file> -P carvelctl_manual.cmake
execute_process(COMMAND ${CARVELCTL} completion commands
                OUTPUT_VARIABLE commands RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "carvelctl completion commands failed")
endif()
string(REPLACE "\n" ";" commands "${commands}")
set(text "[COMMANDS]\n")
foreach(command IN LISTS commands)
    if(command STREQUAL "")
        continue()
    endif()
    string(REPLACE " " ";" words "${command}")
    execute_process(COMMAND ${CARVELCTL} ${words} --help OUTPUT_VARIABLE help)
    # roff: a leading dot or quote would be a request, a backslash an escape.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
    string(APPEND text ".SS ${command}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${INCLUDE} "${text}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr
                        --name "provision instances of Korrin Orbital 7.0"
                        --include ${INCLUDE} --output ${OUTPUT} ${CARVELCTL}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed")
endif()
