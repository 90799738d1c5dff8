// Runs the setup dialog as the show does (unbuffered stdout, after sound_startup) and
// prints the outcome on one line for the dialog tests to read.

#include "sound/settings.h"
#include "sound/sound.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    sound_startup();
    termios before{};
    const bool tty = tcgetattr(STDIN_FILENO, &before) == 0;
    struct sigaction int_before{};
    sigaction(SIGINT, nullptr, &int_before);
    const int result = sound_setup_dialog();
    termios after{};
    if (tty) tcgetattr(STDIN_FILENO, &after);
    struct sigaction int_after{};
    sigaction(SIGINT, nullptr, &int_after);
    const bool tty_same = !tty || std::memcmp(&before, &after, sizeof before) == 0;
    const bool signals_same = int_before.sa_handler == int_after.sa_handler;
    const sound_settings& s = sound_config;
    std::printf("\nresult=%d silent=%d driver=%s rate=%d interpolation=%d channels=%d bits=%d "
                "buffer=%d tty_same=%d signals_same=%d unbuffered=%d\n",
                result, s.silent, s.driver.c_str(), s.rate, s.interpolation, s.channels, s.bits,
                s.buffer_samples, tty_same, signals_same, __fbufsize(stdout) <= 1);
    return 0;
}
