// The floor under the show's start: a program that only starts Allegro as the show does
// (system driver, timer, keyboard, so its X connection), loads the same data file appended to
// it with load_datafile("#"), then prints the show's prompt and waits for a key. The start-up
// benchmark times it beside the show.
#include <allegro.h>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

int main() {
    termios found{}, keys{};
    const bool terminal = tcgetattr(0, &found) == 0;
    keys = found;
    keys.c_lflag &= ~(ICANON | ECHO); // one key at a time, as the show reads them
    if (terminal) tcsetattr(0, TCSANOW, &keys);
    if (allegro_init() != 0) return 1;
    install_timer();
    install_keyboard();
    DATAFILE* data = load_datafile("#");
    if (!data) return 1;
    std::fputs("    All done - hit anykey (or press ESC)!\n", stdout);
    std::fflush(stdout);
    char answer;
    (void)!read(0, &answer, 1);
    unload_datafile(data);
    allegro_exit();
    if (terminal) tcsetattr(0, TCSANOW, &found);
    return 0;
}
END_OF_MAIN()
