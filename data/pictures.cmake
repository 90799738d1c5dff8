# The show data file ${PROJECT_BINARY_DIR}/show.dat (target `show_dat`): the art generator
# draws every picture and palette as a PCX file into ${PROJECT_BINARY_DIR}/pictures, and the
# `datafile` tool packs them into one unpacked Allegro data file of 48 objects.
# With DEMO_STANDIN_PICTURES on, plain stand-in pictures take the place of the art.

option(DEMO_STANDIN_PICTURES "Build show.dat from plain stand-in pictures" OFF)
if(DEMO_STANDIN_PICTURES)
    set(picture_maker standin_art)
else()
    set(picture_maker art)
endif()

set(picture_dir "${PROJECT_BINARY_DIR}/pictures")
set(picture_stamp "${picture_dir}/.done")
set(show_dat_file "${PROJECT_BINARY_DIR}/show.dat")

# The program's icon is cut from the pictures by the art generator, at its sizes in the desktop
# icon theme's layout: ${PROJECT_BINARY_DIR}/icons/<size>x<size>/apps/daybreak.png.
set(icon_dir "${PROJECT_BINARY_DIR}/icons")

# Fresh folders on every run, so no picture of an earlier run can slip into the file.
add_custom_command(
    OUTPUT "${picture_stamp}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${picture_dir}" "${icon_dir}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${picture_dir}" "${icon_dir}"
    COMMAND "$<TARGET_FILE:${picture_maker}>" "${picture_dir}"
    COMMAND "$<TARGET_FILE:art>" --icons "${picture_dir}" "${icon_dir}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${picture_stamp}"
    DEPENDS ${picture_maker} art
    COMMENT "Drawing the show's pictures and its icon"
    VERBATIM)

add_custom_command(
    OUTPUT "${show_dat_file}"
    COMMAND "$<TARGET_FILE:datafile>" "${picture_dir}" "${show_dat_file}"
    DEPENDS datafile "${picture_stamp}"
    COMMENT "Writing show.dat"
    VERBATIM)

add_custom_target(show_dat ALL DEPENDS "${show_dat_file}")

