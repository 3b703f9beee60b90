// Sound decoding against plain vorbisfile and plain libmad loops over the
// same files in memory, and the cost of a streamer tick.

#include "al/context.h"
#include "al/device.h"
#include "al/mp3decoder.h"
#include "al/sounddecoder.h"
#include "al/source.h"
#include "al/streamer.h"
#include "io/memory.h"

#include <benchmark/benchmark.h>

#include <mad.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace Kvt;

namespace {

const double SECONDS = 10.0;

// For the rows whose goal leaves little room for a busy machine's noise.
const int DECODE_REPETITIONS = 9;
const double DECODE_MIN_TIME = 0.5;

std::string read_file(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ten seconds of a stereo chord at 44100 Hz, encoded once per run.
struct Files {
  std::string ogg, mp3;

  Files()
  {
    char dir[] = "/tmp/kvt_sound_bench_XXXXXX";
    if (!mkdtemp(dir))
      throw std::runtime_error("mkdtemp");
    std::string d = dir;
    std::string cmd = "cd " + d +
                      " && sox -n -r 44100 -c 2 -b 16 in.wav synth " + std::to_string(SECONDS) +
                      " sine 440 sine 660 vol 0.7 && oggenc -Q -o in.ogg in.wav && lame --quiet in.wav in.mp3";
    if (std::system(cmd.c_str()) != 0)
      throw std::runtime_error("can't make the sound files");
    ogg = read_file(d + "/in.ogg");
    mp3 = read_file(d + "/in.mp3");
    std::system(("rm -rf " + d).c_str());
  }
};

const Files &files()
{
  static Files f;
  return f;
}

void report(benchmark::State &state, double seconds_per_iteration)
{
  state.counters["x_realtime"] =
      benchmark::Counter(seconds_per_iteration * state.iterations(), benchmark::Counter::kIsRate);
}

// The plain library's memory source.
struct MemorySource {
  const std::string *data;
  std::size_t pos;
};

size_t mem_read(void *ptr, size_t size, size_t count, void *source)
{
  MemorySource *m = static_cast<MemorySource *>(source);
  size_t n = std::min(size * count, m->data->size() - m->pos);
  std::memcpy(ptr, m->data->data() + m->pos, n);
  m->pos += n;
  return n / size;
}

int mem_seek(void *source, ogg_int64_t offset, int whence)
{
  MemorySource *m = static_cast<MemorySource *>(source);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->data->size();
  if (base + offset < 0 || base + offset > ogg_int64_t(m->data->size()))
    return -1;
  m->pos = base + offset;
  return 0;
}

long mem_tell(void *source)
{
  return static_cast<MemorySource *>(source)->pos;
}

// Our decoder, chosen by the file's signature, reading the whole file from
// memory.
void decode_kvt(benchmark::State &state, const std::string &data)
{
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    IO::Memory memory(data.data(), data.size());
    std::unique_ptr<AL::SoundDecoder> decoder(AL::SoundDecoder::open_io(memory));
    unsigned total = 0;
    while (unsigned n = decoder->read(buffer.data(), buffer.size()))
      total += n;
    benchmark::DoNotOptimize(total);
  }
  report(state, SECONDS);
  // Both sides decode with the same library (vorbisfile, libmad), ours
  // behind a stream, whose calls cost a few per cent. A busy spell moves a
  // 5-repetition median of the short Ogg rows by more than that, so they
  // run longer and more often (DECODE_*).
  state.counters["min_ratio"] = 0.9;
}

void BM_OggDecode_Kvt(benchmark::State &state)
{
  decode_kvt(state, files().ogg);
}
BENCHMARK(BM_OggDecode_Kvt)->Unit(benchmark::kMillisecond)->Repetitions(DECODE_REPETITIONS)->MinTime(DECODE_MIN_TIME);

void BM_OggDecode_Base(benchmark::State &state)
{
  const std::string &data = files().ogg;
  std::vector<char> buffer(4096);
  ov_callbacks callbacks = {mem_read, mem_seek, nullptr, mem_tell};
  for (auto _ : state) {
    MemorySource source{&data, 0};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) < 0)
      throw std::runtime_error("ov_open_callbacks");
    unsigned total = 0;
    int bitstream;
    long n;
    while ((n = ov_read(&file, buffer.data(), buffer.size(), 0, 2, 1, &bitstream)) > 0)
      total += n;
    ov_clear(&file);
    benchmark::DoNotOptimize(total);
  }
  report(state, SECONDS);
}
BENCHMARK(BM_OggDecode_Base)->Unit(benchmark::kMillisecond)->Repetitions(DECODE_REPETITIONS)->MinTime(DECODE_MIN_TIME);

void BM_Mp3Decode_Kvt(benchmark::State &state)
{
  decode_kvt(state, files().mp3);
}
BENCHMARK(BM_Mp3Decode_Kvt)->Unit(benchmark::kMillisecond);

// The whole file in one libmad buffer (with guard bytes), every frame
// decoded, synthesized and converted to 16 bits.
void BM_Mp3Decode_Base(benchmark::State &state)
{
  std::string data = files().mp3 + std::string(MAD_BUFFER_GUARD, '\0');
  std::vector<short> out(1152 * 2);
  for (auto _ : state) {
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    mad_stream_buffer(&stream, reinterpret_cast<const unsigned char *>(data.data()), data.size());
    unsigned total = 0;
    for (;;) {
      if (mad_frame_decode(&frame, &stream)) {
        if (MAD_RECOVERABLE(stream.error))
          continue;
        break;
      }
      mad_synth_frame(&synth, &frame);
      const mad_pcm &pcm = synth.pcm;
      for (unsigned i = 0; i < pcm.length; ++i) {
        out[2 * i] = AL::Mp3Decoder::convert_sample(pcm.samples[0][i]);
        out[2 * i + 1] = AL::Mp3Decoder::convert_sample(pcm.samples[1][i]);
      }
      benchmark::DoNotOptimize(out.data());
      total += pcm.length * 4;
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    benchmark::DoNotOptimize(total);
  }
  report(state, SECONDS);
}
BENCHMARK(BM_Mp3Decode_Base)->Unit(benchmark::kMillisecond);

// Times single ticks of the streamer playing MP3, each after prepare(source)
// has brought the source to the state to measure. The slowest tick is
// reported as "max_ms".
template <class Prepare>
void time_streamer_ticks(benchmark::State &state, Prepare prepare)
{
  setenv("ALSOFT_DRIVERS", "null", 0);
  AL::Device device;
  AL::Context context(device);
  AL::Source source;
  IO::Memory memory(files().mp3.data(), files().mp3.size());
  std::unique_ptr<AL::SoundDecoder> decoder(AL::SoundDecoder::open_io(memory));
  AL::Streamer streamer(source);
  streamer.play(*decoder);
  double worst = 0;
  for (auto _ : state) {
    prepare(source);
    auto start = std::chrono::steady_clock::now();
    streamer.tick();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, elapsed);
    state.SetIterationTime(elapsed);
    if (!streamer.is_streaming()) {
      decoder->rewind();
      streamer.play(*decoder);
    }
  }
  state.counters["max_ms"] = worst * 1000;
}

// One tick timed alone, each after a queued chunk has played out (the
// refill a running show sees).
void BM_StreamerTick_Kvt(benchmark::State &state)
{
  time_streamer_ticks(state, [](AL::Source &source) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!source.get_buffers_processed() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
}
// Each tick waits for a chunk to play, a quarter of a second: a few dozen
// ticks, measured once. Their warm-up is one tick, since the library counts
// warm-up in the measured time, which would make it hundreds of ticks.
BENCHMARK(BM_StreamerTick_Kvt)->UseManualTime()->MinTime(0.01)->MinWarmUpTime(1e-6)->Repetitions(1)->Unit(benchmark::kMillisecond);

// The heaviest tick there is: the source has run dry (stopped here by
// hand), so all four chunks, a second of sound, are decoded at once.
void BM_StreamerRefillAll_Kvt(benchmark::State &state)
{
  time_streamer_ticks(state, [](AL::Source &source) { source.stop(); });
}
BENCHMARK(BM_StreamerRefillAll_Kvt)->UseManualTime()->MinTime(0.1)->MinWarmUpTime(1e-6)->Repetitions(1)->Unit(benchmark::kMillisecond);

} // namespace
