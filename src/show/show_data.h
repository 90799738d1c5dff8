#pragma once
#include <allegro.h>

// Loads the data file appended to the running executable ("#"); null on failure.
DATAFILE* load_show_data();
