// The floor under the show's running costs: a minimal player of the same module through the
// same SDL output, with Allegro's 640x480 window, timer and keyboard open and the same data
// file appended to it and loaded (the pictures the show holds in memory). After the prompt
// and its key, a main loop reads the song position once per frame (rest at 70 Hz) until a
// key comes from the terminal or the window. The show benchmark measures it beside the show.
//
// Usage: player_peer MODULE.xm
#include <SDL2/SDL.h>
#include <allegro.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <xmp.h>

#include <cstdio>

namespace {

xmp_context song;

void fill(void*, Uint8* stream, int length) {
    xmp_play_buffer(song, stream, length, 0);
}

bool terminal_key() {
    int waiting = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}

} // namespace

int main(int argc, char** argv) {
    termios found{}, keys{};
    const bool terminal = tcgetattr(0, &found) == 0;
    keys = found;
    keys.c_lflag &= ~(ICANON | ECHO); // one key at a time, as the show reads them
    if (terminal) tcsetattr(0, TCSANOW, &keys);
    if (argc < 2) return 64;
    song = xmp_create_context();
    if (xmp_load_module(song, argv[1]) != 0) return 1;
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return 1;
    SDL_AudioSpec want{}, got{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (device == 0) return 1;
    xmp_start_player(song, got.freq, 0);
    if (allegro_init() != 0) return 1;
    install_timer();
    install_keyboard();
    DATAFILE* pictures = load_datafile("#");
    if (!pictures) return 1;
    if (set_gfx_mode(GFX_AUTODETECT, 640, 480, 0, 0) != 0) return 1;
    std::fputs("    All done - hit anykey (or press ESC)!\n", stdout);
    std::fflush(stdout);
    char answer; // the key that answers the prompt, as in the show
    (void)!read(STDIN_FILENO, &answer, 1);
    SDL_PauseAudioDevice(device, 0);
    int row = 0;
    while (!keypressed() && !terminal_key()) {
        xmp_frame_info info;
        SDL_LockAudioDevice(device);
        xmp_get_frame_info(song, &info);
        SDL_UnlockAudioDevice(device);
        row = info.row;
        rest(14);
    }
    SDL_CloseAudioDevice(device);
    xmp_end_player(song);
    xmp_free_context(song);
    unload_datafile(pictures);
    allegro_exit();
    if (terminal) tcsetattr(0, TCSANOW, &found);
    return row >= 0 ? 0 : 1;
}
END_OF_MAIN()
