# strip_program(target): with DEMO_STRIP (on in `make package`), strips the target's executable
# as the last link step, as Debian's dh_strip would: no symbols, no .comment or .note section.
# attach_show_data calls it before it appends the pictures, which a strip afterwards would cut
# off.
option(DEMO_STRIP "Strip the programs as they are linked, for a package" OFF)
find_program(STRIP_COMMAND NAMES "${CMAKE_STRIP}" strip)

function(strip_program target)
    if(DEMO_STRIP)
        add_custom_command(
            TARGET ${target} POST_BUILD
            COMMAND "${STRIP_COMMAND}" --remove-section=.comment --remove-section=.note
                    --strip-unneeded "$<TARGET_FILE:${target}>"
            VERBATIM)
    endif()
endfunction()
