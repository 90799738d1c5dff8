// archive_bench: output throughput (MB/s) of the archive decoder's core against libtiff's LZW
// decoder on the very same archive, in one run, and the ratio of the two; then the whole
// file-to-file expansion as the show runs it. The archive holds 32 MiB of mixed data packed
// with codes of at most 12 bits, so it is also a valid LZW strip of a TIFF image (TIFF's
// "early change" is this format's width rule).

#include "archive/core.h"
#include "lzw_pack.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t image_width = 4096;
constexpr std::uint32_t image_rows = 8192; // 32 MiB of output

// What a module holds, in turn: sampled waves, pattern rows that repeat with small changes,
// silence, text, and noise.
bytes mixed_data(std::size_t size) {
    std::mt19937 rng(2026);
    bytes data;
    data.reserve(size);
    while (data.size() < size) {
        std::size_t n = 4096 + rng() % 60000;
        switch (rng() % 5) {
        case 0: {
            double step = 0.01 + (rng() % 100) / 500.0;
            for (std::size_t i = 0; i < n; ++i)
                data.push_back(static_cast<std::uint8_t>(128 + 100 * std::sin(i * step)));
            break;
        }
        case 1: {
            std::uint8_t row[40];
            for (auto& b : row)
                b = static_cast<std::uint8_t>(rng() % 8 ? 0x80 : rng());
            for (std::size_t i = 0; i < n; ++i) {
                if (i % 40 == 0) row[rng() % 40] = static_cast<std::uint8_t>(rng());
                data.push_back(row[i % 40]);
            }
            break;
        }
        case 2:
            data.insert(data.end(), n, 0);
            break;
        case 3: {
            static const char* words[] = {"day", "break ", "dawn ", "light", " of ", "the\n"};
            while (n > 0) {
                const char* w = words[rng() % 6];
                for (; *w && n > 0; ++w, --n)
                    data.push_back(static_cast<std::uint8_t>(*w));
            }
            break;
        }
        default:
            for (std::size_t i = 0; i < n; ++i)
                data.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    data.resize(size);
    return data;
}

struct fixture {
    bytes data;
    bytes archive;
    bytes output;
    TIFF* tiff = nullptr;
};

fixture& shared() {
    static fixture f;
    return f;
}

// Decodes `archive` with the core into `output` (sized already); returns the byte count.
std::size_t core_decode(const bytes& archive, bytes& output) {
    struct context {
        const bytes* in;
        std::size_t in_pos;
        std::uint8_t* out;
        std::size_t out_pos, out_size;
    } c{&archive, 0, output.data(), 0, output.size()};
    lzw_io io{[](void* p, std::uint8_t* buffer, std::size_t room) -> long {
                  auto& at = *static_cast<context*>(p);
                  std::size_t n = std::min(room, at.in->size() - at.in_pos);
                  std::memcpy(buffer, at.in->data() + at.in_pos, n);
                  at.in_pos += n;
                  return static_cast<long>(n);
              },
              [](void* p, const std::uint8_t* data, std::size_t size) {
                  auto& at = *static_cast<context*>(p);
                  if (size > at.out_size - at.out_pos) return false;
                  std::memcpy(at.out + at.out_pos, data, size);
                  at.out_pos += size;
                  return true;
              },
              &c};
    return lzw_decode(io) == lzw_status::ok ? c.out_pos : 0;
}

// A one-strip, 8-bit grey TIFF with LZW compression whose strip is the archive. Only its
// directory is read back; the strip is decoded from memory with TIFFReadFromUserBuffer.
TIFF* open_tiff_for(const bytes& archive) {
    std::string name = (std::filesystem::temp_directory_path() / "archive_bench.XXXXXX");
    int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    close(fd);
    TIFF* out = TIFFOpen(name.c_str(), "w");
    if (out) {
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, image_width);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, image_rows);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, image_rows);
        TIFFWriteRawStrip(out, 0, const_cast<std::uint8_t*>(archive.data()),
                          static_cast<tmsize_t>(archive.size()));
        TIFFClose(out);
    }
    TIFF* in = out ? TIFFOpen(name.c_str(), "r") : nullptr;
    std::remove(name.c_str());
    return in;
}

std::size_t tiff_decode(const fixture& f, bytes& output) {
    int ok = TIFFReadFromUserBuffer(f.tiff, 0, const_cast<std::uint8_t*>(f.archive.data()),
                                    static_cast<tmsize_t>(f.archive.size()), output.data(),
                                    static_cast<tmsize_t>(output.size()));
    return ok ? output.size() : 0;
}

void BM_decoder_core(benchmark::State& state) {
    fixture& f = shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(core_decode(f.archive, f.output));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

void BM_libtiff_lzw(benchmark::State& state) {
    fixture& f = shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(tiff_decode(f, f.output));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
}

// The show's own path: music.dat to temp.xm through the file system, in a scratch directory.
void BM_expand_file(benchmark::State& state) {
    fixture& f = shared();
    std::string dir = (std::filesystem::temp_directory_path() / "archive_bench.XXXXXX");
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no scratch directory");
        return;
    }
    std::string archive = dir + "/music.dat", output = dir + "/temp.xm";
    std::FILE* file = std::fopen(archive.c_str(), "wb");
    std::fwrite(f.archive.data(), 1, f.archive.size(), file);
    std::fclose(file);
    for (auto _ : state)
        if (expand_music_archive(archive.c_str(), output.c_str(), stderr) != 0)
            state.SkipWithError("expansion failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.data.size()));
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_decoder_core)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_libtiff_lzw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_expand_file)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's bytes per second for the ratio printed at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) rates[run.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Both decoders must give back the original before either is timed.
bool prepare() {
    fixture& f = shared();
    f.data = mixed_data(std::size_t{image_width} * image_rows);
    f.archive = lzw_pack(f.data, {12, 0, false});
    f.output.assign(f.data.size(), 0);
    TIFFSetWarningHandler(nullptr);
    f.tiff = open_tiff_for(f.archive);
    if (!f.tiff) {
        std::fputs("archive_bench: cannot make the TIFF image\n", stderr);
        return false;
    }
    if (core_decode(f.archive, f.output) != f.data.size() || f.output != f.data) {
        std::fputs("archive_bench: the decoder does not give back the data\n", stderr);
        return false;
    }
    f.output.assign(f.data.size(), 0);
    if (tiff_decode(f, f.output) != f.data.size() || f.output != f.data) {
        std::fputs("archive_bench: libtiff does not give back the data\n", stderr);
        return false;
    }
    std::printf("data %.1f MiB, archive %.1f MiB (%.1f%%), codes of at most 12 bits\n",
                f.data.size() / 1048576.0, f.archive.size() / 1048576.0,
                100.0 * f.archive.size() / f.data.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare()) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double core = reporter.rates["BM_decoder_core"], tiff = reporter.rates["BM_libtiff_lzw"];
    double file = reporter.rates["BM_expand_file"];
    if (core > 0 && tiff > 0) {
        std::printf("decoder core   %8.1f MB/s\n", core / 1e6);
        std::printf("libtiff LZW    %8.1f MB/s\n", tiff / 1e6);
        std::printf("ratio          %8.2f x libtiff (goal 1.5)\n", core / tiff);
        if (file > 0)
            std::printf("file to file   %8.1f MB/s = %.2f x libtiff\n", file / 1e6, file / tiff);
    }
    TIFFClose(shared().tiff);
    benchmark::Shutdown();
    return 0;
}
