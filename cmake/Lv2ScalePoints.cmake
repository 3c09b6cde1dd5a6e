# Run after the framework has written the LV2 bundle's dsp.ttl:
#   cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
#
# The framework (7.0.5) writes the scale points of discrete parameters with
# normalised values (0, 0.5, 1) while their lv2:minimum / lv2:maximum are plain
# (0 .. 2 for the voice). LV2 hosts read scale points in plain units, so they
# labelled index 1 "FINGERS" and could not select FINGERS at all. For a parameter
# with one scale point per whole step between its limits (choices and toggles),
# this rewrites the k-th point to minimum + k.

file(READ "${TTL}" text)

set(fixed "")
while(NOT text STREQUAL "")
    string(FIND "${text}" "\n\n" end)
    if(end EQUAL -1)
        set(block "${text}")
        set(text "")
    else()
        math(EXPR next "${end} + 2")
        string(SUBSTRING "${text}" 0 ${next} block)
        string(SUBSTRING "${text}" ${next} -1 text)
    endif()

    if(block MATCHES "a lv2:Parameter" AND block MATCHES "lv2:scalePoint"
       AND block MATCHES "lv2:minimum (-?[0-9]+)[ \t]")
        set(minimum ${CMAKE_MATCH_1})
        if(block MATCHES "lv2:maximum (-?[0-9]+)[ \t]")
            set(maximum ${CMAKE_MATCH_1})
            string(REGEX MATCHALL "rdf:value " points "${block}")
            list(LENGTH points count)
            math(EXPR span "${maximum} - ${minimum}")
            math(EXPR last "${count} - 1")

            if(count GREATER 1 AND span EQUAL last)
                set(rest "${block}")
                set(rewritten "")
                foreach(k RANGE 0 ${last})
                    string(FIND "${rest}" "rdf:value " at)
                    string(SUBSTRING "${rest}" 0 ${at} head)
                    math(EXPR after "${at} + 10")
                    string(SUBSTRING "${rest}" ${after} -1 rest)
                    string(REGEX REPLACE "^[-+0-9.eE]+" "" rest "${rest}")
                    math(EXPR value "${minimum} + ${k}")
                    string(APPEND rewritten "${head}rdf:value ${value}")
                endforeach()
                set(block "${rewritten}${rest}")
            endif()
        endif()
    endif()

    string(APPEND fixed "${block}")
endwhile()

file(WRITE "${TTL}" "${fixed}")
