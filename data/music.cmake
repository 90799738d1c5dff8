# music.dat: the song generated as an XM module (kept as music.xm), then packed by the archive
# packer. Both land at the top of the build tree, next to the programs.
set(music_xm "${PROJECT_BINARY_DIR}/music.xm")
set(music_dat "${PROJECT_BINARY_DIR}/music.dat")

add_custom_command(
    OUTPUT "${music_xm}"
    COMMAND $<TARGET_FILE:musicgen> "${music_xm}"
    DEPENDS musicgen
    COMMENT "Generating the song music.xm"
    VERBATIM)

if(TARGET pack)
    add_custom_command(
        OUTPUT "${music_dat}"
        COMMAND $<TARGET_FILE:pack> "${music_xm}" "${music_dat}"
        DEPENDS pack "${music_xm}"
        COMMENT "Packing music.xm into music.dat"
        VERBATIM)
    add_custom_target(music_dat ALL DEPENDS "${music_dat}")
else()
    # Without the packer only the module can be built.
    message(STATUS "music.dat needs the archive packer (tools/pack); building music.xm only")
    add_custom_target(music_dat ALL DEPENDS "${music_xm}")
endif()
