# attach_show_data(target): appends the show data file to the target's executable as the last
# step of every link, so a rebuilt program always carries its pictures.
#
# Allegro's `exedat` writes the block that load_datafile("#") reads: the stored and the
# unpacked size of the body (32-bit big-endian, equal, as nothing is packed), the body, the
# tag "slh+" and the block's total size. If appending fails, the executable is removed, so
# that the next build links it again instead of keeping a program without its data.
find_program(EXEDAT exedat REQUIRED)

function(attach_show_data target)
    set(data_file "${PROJECT_BINARY_DIR}/show.dat")
    add_dependencies(${target} show_dat)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${data_file}")
    strip_program(${target})
    add_custom_command(
        TARGET ${target} POST_BUILD
        COMMAND sh -c "\"$0\" \"$1\" \"$2\" >/dev/null || { rm -f \"$1\"; exit 1; }"
                "${EXEDAT}" "$<TARGET_FILE:${target}>" "${data_file}"
        COMMENT "Appending show.dat to ${target}"
        VERBATIM)
endfunction()
