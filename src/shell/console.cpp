#include "shell/console.h"

#include <allegro.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

termios found_settings;
termios key_settings;
bool found_terminal = false;
volatile sig_atomic_t closed = 0;
bool watching_window = false;
std::atomic<bool> window_closed = false;

// How long the rest of an escape sequence may take to follow its ESC.
constexpr int sequence_gap_ms = 40;

// One byte of standard input within timeout_ms (-1 waits for ever); -1 at the end of input
// or when none came in time.
int next_byte(int timeout_ms) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    for (;;) {
        const int ready = poll(&input, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        unsigned char byte;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        return got == 1 ? byte : -1;
    }
}

// The rest of a sequence begun by ESC: "[" parameters... final byte (CSI, with the Linux
// console's "[[" function keys), "O" and one byte (SS3), or one byte (Alt with a key).
void skip_escape_sequence(int first) {
    if (first == 'O') {
        next_byte(sequence_gap_ms);
        return;
    }
    if (first != '[') return;
    int byte = next_byte(sequence_gap_ms);
    if (byte == '[') {
        next_byte(sequence_gap_ms);
        return;
    }
    while (byte >= 0x20 && byte < 0x40)
        byte = next_byte(sequence_gap_ms);
}

// The continuation bytes of a UTF-8 character whose first byte was lead.
void skip_utf8_continuation(int lead) {
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    for (int i = 0; i < more; ++i)
        next_byte(sequence_gap_ms);
}

void on_close_button() {
    window_closed = true;
}

} // namespace

void console_secure_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one: the ones below it are valid by now.
        open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
}

void console_open() {
    if (tcgetattr(STDIN_FILENO, &found_settings) != 0) return;
    found_terminal = true;
    key_settings = found_settings;
    key_settings.c_lflag &= ~(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
}

void console_close() {
    closed = 1;
    if (!found_terminal) return;
    tcflush(STDIN_FILENO, TCIFLUSH);
    console_restore();
}

void console_restore() {
    if (found_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &found_settings);
}

void console_resume() {
    if (found_terminal && !closed) tcsetattr(STDIN_FILENO, TCSANOW, &key_settings);
}

bool console_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

void text_mode_3() {
    static const char clear[] = "\033[H\033[2J";
    if (console_is_terminal()) (void)!write(STDOUT_FILENO, clear, sizeof clear - 1);
}

int read_key() {
    const int byte = next_byte(-1);
    if (byte < 0) return 0;
    if (byte == 27) {
        const int next = next_byte(sequence_gap_ms);
        if (next < 0) return 27;
        skip_escape_sequence(next);
        return 0;
    }
    if (byte >= 0xC0) skip_utf8_continuation(byte);
    return byte;
}

void console_watch_window() {
    set_close_button_callback(on_close_button);
    watching_window = true;
}

bool key_waiting() {
    if (window_closed) return true;
    if (watching_window && keypressed()) return true;
    int waiting = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
}
