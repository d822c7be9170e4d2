# Fails when the link library defines writable data outside its objects: every
# symbol that nm lists as B, b, D or d (initialised or zeroed data, function-local
# statics and their guards included). Each link keeps its state in its own object.
#
#   cmake -DNM=<nm> -DLIBRARY=<libvedla_link.a> -P NoWritableGlobals.cmake
if(NOT NM OR NOT LIBRARY)
    message(FATAL_ERROR "NM and LIBRARY must be given")
endif()
execute_process(COMMAND ${NM} -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
set(listed 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* [A-Za-z] ")
        math(EXPR listed "${listed} + 1")
    endif()
    if(line MATCHES "^[0-9a-fA-F]* [BbDd] ")
        string(APPEND found "  ${line}\n")
    endif()
endforeach()
if(listed EQUAL 0)
    message(FATAL_ERROR "${NM} listed no symbols of ${LIBRARY}")
endif()
if(NOT found STREQUAL "")
    message(FATAL_ERROR "writable data in ${LIBRARY}:\n${found}")
endif()
message(STATUS "${listed} symbols, no writable data")
