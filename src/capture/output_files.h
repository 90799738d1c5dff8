#pragma once
// The files the capture makes: claimed before they are written, then published, or removed
// after a failure, on the main thread, every failure reported on stderr. A failure removes
// exactly the files this capture made and nothing else. A video, raw or hashes file is written
// under a name of its own beside the one asked for and renamed at the end, so an existing file
// of that name stays as it was until the capture is complete; a device or FIFO (such as
// /dev/null) that takes raw frames or hashes is written straight into and never removed. A
// folder of frames already there is written into only when it holds no file of a name the
// capture writes.

#include <cstdint>
#include <string>
#include <vector>

struct output_file {
    std::string target;  // the file asked for
    std::string partial; // the file being written, or "" when writing straight into the target
};
extern output_file video_file; // the video or the raw frames
extern output_file hashes_file;
extern int64_t frames_started;              // --frames-only: PNG frames handed to ffmpeg, from 0
extern std::vector<int64_t> chosen_written; // --frames-only --only: PNG frames written
extern std::string wav_file;                // --frames-only: the folder's audio.wav once opened

// Makes the file the capture writes in place of `file`: a new file beside it, with the
// permissions a new file gets. A folder of that name is refused, and so is anything else that
// is no regular file unless `straight` allows writing into it: a FIFO is then opened without
// waiting, and refused when nothing reads it. The descriptor is open for writing, or -1.
bool claim(output_file& made, const std::string& file, bool straight, int& fd);
// The finished file takes the name asked for.
bool publish(output_file& made);
// --frames-only: the folder the frames go in, made here, or one already there without a file
// of a name the capture writes.
bool claim_folder(const std::string& folder);
// The PNG of frame `index` in the folder claimed.
std::string frame_file(int64_t index);
// Removes what a failed or interrupted capture has made, and only that.
void remove_partial();
// After a complete capture: what it made stays, and is no longer the capture's to remove.
void forget_made_files();
// Says that `file` cannot be written, and errno's reason; false.
bool say_cannot_write(const std::string& file);
