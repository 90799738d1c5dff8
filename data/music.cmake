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

add_custom_command(
    OUTPUT "${music_dat}"
    COMMAND $<TARGET_FILE:daybreak-pack> "${music_xm}" "${music_dat}"
    DEPENDS daybreak-pack "${music_xm}"
    COMMENT "Packing music.xm into music.dat"
    VERBATIM)
add_custom_target(music_dat ALL DEPENDS "${music_dat}")

# docs/music.png, a spectrogram of the rendered song (by hand: cmake --build . --target music_picture).
add_custom_target(music_picture
    COMMAND $<TARGET_FILE:musicrender> "${music_xm}" "${PROJECT_BINARY_DIR}/music.wav"
    COMMAND sh "${PROJECT_SOURCE_DIR}/tools/musicgen/picture.sh" "${PROJECT_BINARY_DIR}/music.wav"
            "${PROJECT_SOURCE_DIR}/docs/music.png"
    DEPENDS music_dat musicrender
    COMMENT "Drawing docs/music.png"
    VERBATIM)
