// show_data_probe [--no-display]: a program that carries the show data file, as the show does.
// It loads the data through load_show_data and prints one line per object: index, type tag,
// size, and for a bitmap its width, height and colour depth. Exit 0 when loaded, 3 when the
// load gives null, 2 when Allegro cannot start. With --no-display it starts Allegro without a
// display: the display-less system driver cannot name the running program, which
// load_datafile("#") needs, so the Unix library's own finder fills that gap.

#include <allegro.h>
#include <allegro/platform/aintunix.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "show/show_data.h"

bool start_allegro(bool display) {
    if (display) return allegro_init() == 0;
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
    if (!system_driver->get_executable_name)
        system_driver->get_executable_name = _unix_get_executable_name;
    return true;
}

int main(int argc, char** argv) {
    if (!start_allegro(!(argc == 2 && std::strcmp(argv[1], "--no-display") == 0))) {
        std::fprintf(stderr, "show_data_probe: cannot start Allegro\n");
        return 2;
    }
    set_color_depth(8);
    DATAFILE* data = load_show_data();
    if (!data) {
        std::puts("null");
        return 3;
    }
    for (int i = 0; data[i].type != DAT_END; ++i) {
        const int type = data[i].type;
        std::printf("%d %c%c%c%c %ld", i, type >> 24, (type >> 16) & 255, (type >> 8) & 255,
                    type & 255, data[i].size);
        if (type == DAT_BITMAP) {
            BITMAP* bitmap = static_cast<BITMAP*>(data[i].dat);
            std::printf(" %dx%d %d", bitmap->w, bitmap->h, bitmap_color_depth(bitmap));
        }
        std::printf("\n");
    }
    unload_datafile(data);
    return 0;
}
END_OF_MAIN()
