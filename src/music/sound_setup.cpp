// The interactive setup dialog (ncurses).

#include "music/sound.h"

int sound_setup_dialog() {
    return 0;
}
