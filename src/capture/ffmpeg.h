#pragma once
// Running ffmpeg, one at a time, from the main thread: its standard input and, when asked,
// its descriptor 3 on pipes whose write ends the caller gets, its messages copied to this
// program's standard error by a thread of their own. A failed start and a bad end are
// reported on stderr; a pipe that cannot be made only gives false. The kernel ends ffmpeg
// when this program ends, however it ends; once wait_ffmpeg or reap_ffmpeg has returned,
// neither ffmpeg nor its messages' thread is left.

#include <atomic>
#include <string>
#include <vector>

// Raised once ffmpeg has printed anything. At the error level it only speaks when in
// trouble, and then it may wait for ever for the audio while the capture waits for it to
// take frames; a writer feeding it then gives up a push that waits a whole second for room
// (writer_start).
extern std::atomic<bool> ffmpeg_complained;

// Starts ffmpeg with `args`; `video` gets the write end of its standard input and, when
// `audio_end` is given, that of its descriptor 3. False when it could not start.
bool spawn_ffmpeg(const std::vector<std::string>& args, int& video, int* audio_end = nullptr);
// Whether an ffmpeg started is not yet waited for.
bool ffmpeg_running();
// Waits for ffmpeg to end; true when it ended well (or none runs).
bool wait_ffmpeg();
// Kills ffmpeg at once (SIGKILL), so that a writer stuck in a write to it gets free; then
// reap_ffmpeg waits for its end, without a word.
void kill_ffmpeg();
void reap_ffmpeg();
