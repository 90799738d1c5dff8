// The floor under the show's start: a program that only starts Allegro as the show does
// (system driver, timer, keyboard, so its X connection), then prints the show's prompt and
// waits for a key. The start-up benchmark times it beside the show.
#include <allegro.h>

#include <cstdio>
#include <unistd.h>

int main() {
    if (allegro_init() != 0) return 1;
    install_timer();
    install_keyboard();
    std::fputs("    All done - hit anykey (or press ESC)!\n", stdout);
    std::fflush(stdout);
    char answer;
    (void)!read(0, &answer, 1);
    allegro_exit();
    return 0;
}
END_OF_MAIN()
