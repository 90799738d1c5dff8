// Sound servers that accept a connection and never answer (a server stopped, or a socket no
// one serves): every path passes over them by its deadline, as if they were absent, and the
// start goes on to the silent device in good time.

#include "sound/outputs/device.h"
#include "sound/sound.h"
#include "sound_test_support.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sound_internal; // the sound layer's own parts

namespace {

// A unix socket that takes connections into its queue and never reads or answers them.
struct silent_socket {
    std::string path;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    explicit silent_socket(std::string at) : path(std::move(at)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 64) != 0)
            ADD_FAILURE() << "no socket at " << path << ": " << std::strerror(errno);
    }
    ~silent_socket() { close(fd); }
};

// Debian's ALSA configuration asks the pulse server whether it runs (libasound2-plugins'
// hook) while it is read: only then does the ALSA path meet the pulse server.
bool alsa_asks_the_pulse_server() {
    return access("/etc/alsa/conf.d/99-pulse.conf", R_OK) == 0 ||
           access("/usr/share/alsa/alsa.conf.d/99-pulse.conf", R_OK) == 0;
}

void pull_silence(uint8_t* into, int bytes) {
    std::memset(into, 0, static_cast<size_t>(bytes));
}

// Opens the path, closing it again if it should open; whether it opened.
bool opens(const device_backend& device) {
    device_format format{44100, 2, 16, 1024};
    if (!device.open(nullptr, nullptr, format, pull_silence)) return false;
    device.close();
    return true;
}

bool lists(const device_backend& device) {
    std::vector<std::string> devices;
    return device.list(nullptr, devices);
}

struct silent_case {
    const char* name;
    bool alsa;         // through ALSA's configuration (skipped where it does not ask pulse)
    bool (*answers)(); // the call; true when the path was found there
};

const silent_case silent_cases[] = {
    {"pulse_open", false, [] { return opens(pulse_device); }},
    {"pulse_list", false, [] { return lists(pulse_device); }},
    {"pipewire_open", false, [] { return opens(pipewire_device); }},
    {"pipewire_list", false, [] { return lists(pipewire_device); }},
    {"pipewire_clock_rate", false, [] { return pipewire_clock_rate() != 0; }},
    {"alsa_open", true, [] { return opens(alsa_device); }},
};

struct silent_servers : ::testing::TestWithParam<silent_case> {
    scratch_folder dir{"deadline-test"};
    silent_socket server{dir.file("silent")};
    std::string pulse_address = "unix:" + server.path;
    env_setting pulse{"PULSE_SERVER", pulse_address.c_str()};
    env_setting pipewire{"PIPEWIRE_REMOTE", server.path.c_str()};
    env_setting choice{"SDL_AUDIODRIVER", nullptr};
};

TEST_P(silent_servers, a_path_is_passed_over_by_its_deadline) {
    const silent_case& c = GetParam();
    if (c.alsa && !alsa_asks_the_pulse_server())
        GTEST_SKIP() << "ALSA's configuration here does not ask the pulse server";
    sound_startup();
    const steady::time_point start = steady::now();
    EXPECT_FALSE(c.answers()) << "found a path on a server that never answers";
    const double took = seconds_since(start);
    std::printf("  passed over after %.2f s\n", took);
    EXPECT_LT(took, std::chrono::duration<double>(path_patience).count() + 0.5);
}

INSTANTIATE_TEST_SUITE_P(calls, silent_servers, ::testing::ValuesIn(silent_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The servers' paths tried in turn for one choice, each on a server that never answers: the
// silent device plays within the time they share. (ALSA reads an empty configuration here,
// and SDL's other drivers are not tried: an open left on the pulse hook would still be under
// way at exit, and one of SDL's drivers leaks inside ALSA; the leak check would take either
// for ours.)
TEST_F(silent_servers, the_start_goes_on_silently_in_good_time) {
    const std::string empty_config = dir.file("alsa.conf");
    std::ofstream{empty_config};
    env_setting alsa_config("ALSA_CONFIG_PATH", empty_config.c_str());
    env_setting paths("SDL_AUDIODRIVER", "pulseaudio,pipewire,alsa");
    sound_startup();
    const steady::time_point start = steady::now();
    ASSERT_EQ(sound_init(), 1);
    const double took = seconds_since(start);
    sound_close();
    std::printf("  the silent device played after %.2f s\n", took);
    EXPECT_LT(took,
              std::chrono::duration<double>(choice_patience + 2 * least_patience).count() + 0.5);
}

} // namespace
