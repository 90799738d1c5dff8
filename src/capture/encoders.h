#pragma once
// How each kind of video is made: the pixels ffmpeg is handed, their colour tags, and the
// encoders and muxer of each container. The capture and its benchmark's encoder-alone runs
// both build their ffmpeg commands from these.

#include <cstring>

// What the frames are handed over as, and the colour tags that say so. The lossy codecs get
// the YUV this program converts to (BT.601 matrix, limited range); the lossless video keeps
// the DAC's RGB (full range). The pictures are sRGB: BT.709 primaries, sRGB transfer. The tags
// are set on the frames (the setparams filter, which leaves the pixels as they are): ffmpeg 7
// takes an encoder's primaries and transfer from its frames, which come untagged from raw
// input, and drops the -color_primaries and -color_trc options.
enum class pixels { yuv420, bgr0, rgb };
struct frame_format {
    pixels kind;
    const char* name; // as ffmpeg calls it
    const char* tags;
};
inline constexpr frame_format frame_formats[] = {
    {pixels::yuv420, "yuv420p",
     "-vf setparams=colorspace=smpte170m:color_primaries=bt709:color_trc=iec61966-2-1:range=tv"},
    {pixels::bgr0, "bgr0",
     "-vf setparams=colorspace=gbr:color_primaries=bt709:color_trc=iec61966-2-1:range=pc"},
    {pixels::rgb, "rgb24", ""},
};

// The encoders for each container: high-quality H.264 or VP9, lossless FFV1, the audio at
// 44100 Hz. The fast AAC coder keeps the audio from holding up the frames, and still sounds
// as the module does at 256 kbit/s; Opus, the usual companion of VP9, has no 44100 Hz mode,
// so WebM carries Vorbis. FFV1 codes each frame on its own, in slices spread over threads.
struct container {
    const char* extension;
    const char* muxer;
    pixels kind;
    const char* encoders;
};
inline constexpr container containers[] = {
    {"mp4", "mp4", pixels::yuv420,
     "-c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p "
     "-c:a aac -aac_coder fast -b:a 256k -ar 44100 -movflags +faststart"},
    {"mkv", "matroska", pixels::bgr0,
     "-c:v ffv1 -level 3 -coder range_def -slices 24 -slicecrc 1 -threads 8 -g 1 -pix_fmt bgr0 "
     "-c:a flac -ar 44100"},
    {"webm", "webm", pixels::yuv420,
     "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -row-mt 1 -tile-columns 2 -threads 8 "
     "-crf 20 -b:v 0 -pix_fmt yuv420p -c:a libvorbis -q:a 6 -ar 44100"},
};

inline const container* container_of(const char* extension) {
    for (const container& c : containers)
        if (std::strcmp(extension, c.extension) == 0) return &c;
    return nullptr;
}

inline const frame_format* format_of(pixels kind) {
    for (const frame_format& f : frame_formats)
        if (f.kind == kind) return &f;
    return nullptr;
}
