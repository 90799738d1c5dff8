// The setup dialog: a full-screen menu in the terminal (ncurses). The main list shows each
// setting with its value; Enter on one opens the list of its choices. Esc in a choice list
// goes back unchanged, Esc in the main list cancels the whole dialog. The terminal, the
// signal handlers and standard output are left as they were found, and a signal that ends
// the program in the dialog can put the terminal back (sound_setup_dialog_abandon).

#include "sound/sound.h"

#include "sound/output.h"
#include "sound/settings.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ncurses.h>
#include <string>
#include <term.h>
#include <termios.h>
#include <unistd.h>
#include <vector>
#include <xmp.h>

using namespace sound_internal; // the sound layer's own parts

namespace {

struct choice {
    std::string label;
    std::function<void(sound_settings&)> apply;
};

struct setting_row {
    const char* name;
    std::vector<choice> choices;
};

struct rate_entry {
    int hz;
};
constexpr rate_entry rate_table[] = {{8000}, {11025}, {16000}, {22050}, {32000}, {44100}, {48000}};

struct quality_entry {
    const char* label;
    int interpolation;
};
constexpr quality_entry quality_table[] = {
    {"Fast (no interpolation)", XMP_INTERP_NEAREST},
    {"Normal (linear interpolation)", XMP_INTERP_LINEAR},
    {"Good (spline interpolation)", XMP_INTERP_SPLINE},
};

struct mode_entry {
    const char* label;
    int channels;
    int bits;
};
constexpr mode_entry mode_table[] = {
    {"Mono 8-bit", 1, 8}, {"Mono 16-bit", 1, 16}, {"Stereo 8-bit", 2, 8}, {"Stereo 16-bit", 2, 16}};

struct buffer_entry {
    int samples;
};
constexpr buffer_entry buffer_table[] = {{256}, {512}, {1024}, {2048}, {4096}};

constexpr const char* accept_label = "Start with these settings";
constexpr const char* main_title = "Choose a setting, then start.";
// The keys' help, in parts that stay whole when a narrow terminal puts them on two lines.
constexpr const char* main_help[] = {"Up/Down: move", "Enter: change or start", "Esc: cancel"};
constexpr const char* list_help[] = {"Up/Down: move", "Enter: choose", "Esc: back"};
using help_text = const char* const (&)[3];

// The smallest terminal the menu is laid out for; below it one request for a bigger one.
constexpr int min_columns = 40, min_lines = 12;
constexpr const char* too_small_text =
    "The sound setup needs a terminal of at least 40x12: make this one bigger, or press Esc.";

std::vector<choice> output_choices() {
    std::vector<choice> choices;
    choices.push_back({"Automatic", [](sound_settings& s) {
                           s.silent = false;
                           s.driver.clear();
                           s.device.clear();
                       }});
    for (const output_choice& out : output_list_choices()) {
        const std::string label =
            out.device.empty() ? out.driver + " (default device)" : out.driver + ": " + out.device;
        choices.push_back({label, [out](sound_settings& s) {
                               s.silent = false;
                               s.driver = out.driver;
                               s.device = out.device;
                           }});
    }
    choices.push_back({"No sound", [](sound_settings& s) {
                           s.silent = true;
                           s.driver.clear();
                           s.device.clear();
                       }});
    return choices;
}

std::vector<setting_row> setting_rows() {
    std::vector<setting_row> rows;
    rows.push_back({"Output", output_choices()});
    setting_row rate{"Mixing rate", {}};
    for (const rate_entry& r : rate_table)
        rate.choices.push_back(
            {std::to_string(r.hz) + " Hz", [hz = r.hz](sound_settings& s) { s.rate = hz; }});
    rows.push_back(rate);
    setting_row quality{"Quality", {}};
    for (const quality_entry& q : quality_table)
        quality.choices.push_back(
            {q.label, [i = q.interpolation](sound_settings& s) { s.interpolation = i; }});
    rows.push_back(quality);
    setting_row mode{"Output mode", {}};
    for (const mode_entry& m : mode_table)
        mode.choices.push_back({m.label, [m](sound_settings& s) {
                                    s.channels = m.channels;
                                    s.bits = m.bits;
                                }});
    rows.push_back(mode);
    setting_row buffer{"Buffer length", {}};
    for (const buffer_entry& b : buffer_table)
        buffer.choices.push_back({std::to_string(b.samples) + " samples",
                                  [n = b.samples](sound_settings& s) { s.buffer_samples = n; }});
    rows.push_back(buffer);
    return rows;
}

// The choice that the settings already hold: applying it changes nothing.
int current_choice(const setting_row& row, const sound_settings& settings) {
    for (size_t i = 0; i < row.choices.size(); ++i) {
        sound_settings copy = settings;
        row.choices[i].apply(copy);
        if (copy == settings) return static_cast<int>(i);
    }
    return -1;
}

bool too_small() {
    return COLS < min_columns || LINES < min_lines;
}

// Words of `text` in lines of at most `width` columns (a longer word is cut).
std::vector<std::string> wrapped(const std::string& text, size_t width) {
    std::vector<std::string> text_lines;
    std::string line;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find(' ', start), text.size());
        const std::string word = text.substr(start, std::min(end - start, width));
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            text_lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty()) text_lines.push_back(line);
    return text_lines;
}

// Text at (y, x), cut at the right edge: nothing ever wraps into the next line.
void put(int y, int x, const std::string& text) {
    if (y >= 0 && y < LINES && x < COLS) mvaddnstr(y, x, text.c_str(), COLS - x);
}

// The help's parts, three spaces apart, on as few text_lines as the width allows.
std::vector<std::string> help_lines(help_text help, size_t width) {
    std::vector<std::string> text_lines{""};
    for (const char* part : help) {
        if (!text_lines.back().empty() && text_lines.back().size() + 3 + std::strlen(part) > width)
            text_lines.emplace_back();
        text_lines.back() += (text_lines.back().empty() ? "" : "   ") + std::string(part);
    }
    return text_lines;
}

// The menu: its name and title at the top, the help at the bottom, the items between them,
// scrolled so that the selected one shows (^ and v mark items out of sight). A terminal
// below 40x12 gets only the request for a bigger one.
void draw_list(const char* title, const std::vector<std::string>& items, int selected,
               help_text help) {
    erase();
    if (too_small()) {
        const std::vector<std::string> text_lines = wrapped(too_small_text, std::max(COLS, 1));
        for (size_t i = 0; i < text_lines.size(); ++i)
            put(static_cast<int>(i), 0, text_lines[i]);
        refresh();
        return;
    }
    const int margin = LINES >= 16 ? 1 : 0;
    put(margin, 2, "Daybreak sound setup");
    put(margin + 1, 2, title);
    const std::vector<std::string> helps = help_lines(help, COLS - 4);
    const int help_top = LINES - 1 - margin - static_cast<int>(helps.size()) + 1;
    for (size_t i = 0; i < helps.size(); ++i)
        put(help_top + static_cast<int>(i), 2, helps[i]);
    const int top = margin + 3, rows = std::max(1, help_top - 1 - top);
    const int count = static_cast<int>(items.size());
    const int first = std::clamp(selected - rows + 1, 0, std::max(0, count - rows));
    for (int i = first; i < count && i < first + rows; ++i) {
        if (i == selected) attron(A_REVERSE);
        put(top + i - first, 4, items[i].substr(0, COLS - 5));
        if (i == selected) attroff(A_REVERSE);
    }
    if (first > 0) put(top, 2, "^");
    if (first + rows < count) put(top + rows - 1, 2, "v");
    refresh();
}

// Lets the user pick one of `items`; the index picked, or -1 for Esc. While the terminal is
// too small only Esc counts, and a resize lays the menu out again.
int pick(const char* title, const std::vector<std::string>& items, int selected, help_text help) {
    const int last = static_cast<int>(items.size()) - 1;
    if (selected < 0 || selected > last) selected = 0;
    for (;;) {
        draw_list(title, items, selected, help);
        const int key = getch();
        if (key == 27) return -1;
        if (too_small()) continue;
        switch (key) {
        case KEY_UP:
            selected = selected > 0 ? selected - 1 : 0;
            break;
        case KEY_DOWN:
            selected = selected < last ? selected + 1 : last;
            break;
        case KEY_HOME:
        case KEY_PPAGE:
            selected = 0;
            break;
        case KEY_END:
        case KEY_NPAGE:
            selected = last;
            break;
        case '\n':
        case '\r':
        case KEY_ENTER:
            return selected;
        default:
            break;
        }
    }
}

std::string padded(const char* name, size_t width) {
    std::string text = name;
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

std::vector<std::string> main_items(const std::vector<setting_row>& rows,
                                    const sound_settings& settings) {
    std::vector<std::string> items;
    for (const setting_row& row : rows) {
        const int current = current_choice(row, settings);
        items.push_back(padded(row.name, 16) + (current >= 0 ? row.choices[current].label : "?"));
    }
    items.push_back(accept_label);
    return items;
}

// Runs the menus on `settings`; true when the user accepts them.
bool run_menus(sound_settings& settings) {
    const std::vector<setting_row> rows = setting_rows();
    int selected = 0;
    for (;;) {
        selected = pick(main_title, main_items(rows, settings), selected, main_help);
        if (selected < 0) return false;
        if (selected == static_cast<int>(rows.size())) return true;
        const setting_row& row = rows[selected];
        std::vector<std::string> labels;
        for (const choice& c : row.choices)
            labels.push_back(c.label);
        const int picked = pick(row.name, labels, current_choice(row, settings), list_help);
        if (picked >= 0) row.choices[picked].apply(settings);
    }
}

// ncurses installs handlers for these when they are at their defaults; the dialog puts
// back whatever was there, so that nothing of it outlives the dialog.
constexpr int guarded_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGCONT, SIGWINCH};
// While the dialog runs, ncurses's own handling of these is the right one: a stop leaves
// its screen and a continue redraws it, a resize lays it out again.
constexpr int dialog_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// What ncurses writes to leave its screen (as endwin does), ready before the dialog starts
// so that a signal handler can write it: keypad mode off, the cursor shown, the main screen.
constexpr const char* leaving_capabilities[] = {"rmkx", "cnorm", "rmcup"};
char leaving[256];
std::size_t leaving_length = 0;
volatile sig_atomic_t dialog_open = 0;

int add_leaving_byte(int byte) {
    if (leaving_length < sizeof leaving) leaving[leaving_length++] = static_cast<char>(byte);
    return byte;
}

void note_leaving_sequence() {
    leaving_length = 0;
    for (const char* name : leaving_capabilities) {
        const char* text = tigetstr(name);
        if (text != nullptr && text != reinterpret_cast<char*>(-1))
            tputs(text, 1, add_leaving_byte);
    }
}

} // namespace

// Whether terminfo knows the terminal TERM names and it can place the cursor (a "dumb" one
// cannot): the menu needs both. Asked without a word on the terminal.
bool terminal_known() {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
    const char* move = tigetstr("cup");
    const bool known = move != nullptr && move != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    return known;
}

int sound_setup_dialog() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return 0;
    if (!terminal_known()) return -1;
    struct sigaction saved[std::size(guarded_signals)];
    for (size_t i = 0; i < std::size(guarded_signals); ++i)
        sigaction(guarded_signals[i], nullptr, &saved[i]);
    for (int number : dialog_signals)
        signal(number, SIG_DFL);
    // After a stop in the dialog ncurses takes the terminal's settings at the continue (the
    // shell's) for those to leave with: the settings found here are put back instead.
    termios found{};
    const bool settings_found = tcgetattr(STDIN_FILENO, &found) == 0;
    fflush(stdout);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        for (size_t i = 0; i < std::size(guarded_signals); ++i)
            sigaction(guarded_signals[i], &saved[i], nullptr);
        return -1;
    }
    set_term(screen);
    note_leaving_sequence();
    dialog_open = 1;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    const int cursor = curs_set(0);
    sound_settings settings = sound_config;
    const bool accepted = run_menus(settings);
    if (accepted) sound_config = settings;
    if (cursor != ERR) curs_set(cursor);
    erase();
    refresh();
    endwin();
    dialog_open = 0;
    delscreen(screen);
    if (settings_found) tcsetattr(STDIN_FILENO, TCSANOW, &found);
    for (size_t i = 0; i < std::size(guarded_signals); ++i)
        sigaction(guarded_signals[i], &saved[i], nullptr);
    fflush(stdout);
    return accepted ? 1 : 0;
}

void sound_setup_dialog_abandon() {
    if (dialog_open) (void)!write(STDOUT_FILENO, leaving, leaving_length);
}
