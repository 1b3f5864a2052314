# Writes a test bundle from the English message source: every text becomes
# "KEY|{0}|{1}" with the key's own arguments, so tests can see which message a
# failure raised and with which arguments.
# Usage: cmake -DSOURCE=root.txt -DOUTPUT=test-root.txt -P make_test_bundle.cmake

file(STRINGS ${SOURCE} lines ENCODING UTF-8)
set(out "root {\n")
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(ERR_[A-Z0-9_]+)[ \t]*\\{[ \t]*\"(.*)\"[ \t]*\\}[ \t]*$")
        set(key ${CMAKE_MATCH_1})
        set(text ${CMAKE_MATCH_2})
        set(value ${key})
        foreach(index RANGE 0 4)
            string(FIND "${text}" "{${index}}" found)
            if(NOT found EQUAL -1)
                string(APPEND value "|{${index}}")
            endif()
        endforeach()
        string(APPEND out "    ${key} { \"${value}\" }\n")
    endif()
endforeach()
string(APPEND out "}\n")
file(WRITE ${OUTPUT} "${out}")
