#include "show/show_data.h"

DATAFILE* load_show_data() {
    return load_datafile("#");
}
