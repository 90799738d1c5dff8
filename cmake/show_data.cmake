# attach_show_data(target): appends the show data file to the target's executable as the last
# step of every link, so a rebuilt program always carries its pictures.
function(attach_show_data target)
    # Filled in by the pictures build (data/pictures.cmake).
endfunction()
