// 200 PNG textures of 256x256 loaded through the resource manager, decoding
// on its loading thread while the main thread ticks, against decoding and
// uploading each one on the main thread. Three pairs:
//
// - TextureLoad200: the whole load on the wall clock. The thread can only
//   win this when the process gets a second processor for it: on a machine
//   so busy that the scheduler hands the process one processor's worth for
//   all its threads, the thread decodes the same files on the same
//   processor as the main thread's frames, and the whole load takes the
//   synchronous time plus the frames'. The benchmark measures how many
//   processors two busy threads of the process get ("parallelism"), and
//   holds the goal only when that is at least 1.6; otherwise the row shows
//   the ratio without a goal.
// - TextureLoad200MainThread: the main thread's own processor time spent
//   loading (in the ticks) against the synchronous load's: what the thread
//   takes off the frames.
// - TextureLoad200LongestTick: the main thread's processor time in the
//   longest tick against the longest main-thread turn of one texture
//   (filling and mapping its pixel buffer, then the upload from it) over
//   the 200 files plus 1 ms. Processor time leaves out the waits for a
//   processor that a busy machine adds, but not every stall: on a heavily
//   loaded machine single GL calls of a turn now and then take several ms
//   of processor time even with no other thread of ours running, which is
//   why the turn is the longest one rather than a typical one. The longest
//   tick on the wall clock is reported beside it.
//
// The last two pairs time in processor time, which the benchmark library
// also counts a warm-up in: a warm-up of 0.3 s of longest ticks would be
// hundreds of whole loads. They warm up with one load and run for a few.
//
// Needs a display for its GL context (scripts/bench runs it under Xvfb).

#include "datafile/builtinsource.h"
#include "datafile/collection.h"
#include "gl/objects/texture2d.h"
#include "gl/resources/resourcemanager.h"
#include "graphics/display.h"
#include "graphics/glcontext.h"
#include "graphics/image.h"
#include "graphics/window.h"
#include "io/memory.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const unsigned COUNT = 200, SIZE = 256;

typedef std::chrono::steady_clock Clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The calling thread's processor time: unlike the wall clock, it leaves out
// the time the thread waited for a processor on a busy machine.
double thread_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void png_append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<char *>(data), length);
}

// Smooth gradients with some noise, different in every file.
std::string make_png(unsigned seed) {
  std::vector<unsigned char> pixels(std::size_t(SIZE) * SIZE * 4);
  std::size_t i = 0;
  for (unsigned y = 0; y < SIZE; ++y)
    for (unsigned x = 0; x < SIZE; ++x)
      for (unsigned c = 0; c < 4; ++c) {
        seed = seed * 1103515245 + 12345;
        pixels[i++] = (unsigned char)((x * (c + 1) / 3 + y / (c + 1) + ((seed >> 16) & 7)) & 255);
      }
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)))
    throw std::runtime_error("png encoding failed");
  png_set_write_fn(png, &out, png_append, nullptr);
  png_set_IHDR(png, info, SIZE, SIZE, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < SIZE; ++y)
    png_write_row(png, &pixels[std::size_t(y) * SIZE * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The files, in a collection of their own, and the GL context, made once.
struct Setup {
  std::vector<std::string> files;
  std::vector<std::string> names;
  Kvt::DataFile::BuiltinSource source;
  Kvt::DataFile::Collection collection;
  std::unique_ptr<Kvt::Graphics::Display> display;
  std::unique_ptr<Kvt::Graphics::Window> window;
  std::unique_ptr<Kvt::Graphics::GLContext> context;

  Setup() {
    files.reserve(COUNT);
    for (unsigned i = 0; i < COUNT; ++i) {
      files.push_back(make_png(i + 1));
      names.push_back("t" + std::to_string(i) + ".png");
      source.add_object(names.back(), files.back().data(), unsigned(files.back().size()));
    }
    collection.add_source(source);
    if (std::getenv("DISPLAY")) {
      display.reset(new Kvt::Graphics::Display);
      window.reset(new Kvt::Graphics::Window(*display, 64, 64, false));
      context.reset(new Kvt::Graphics::GLContext(*window, Kvt::Graphics::GLOptions()));
    }
  }
};

Setup &setup() {
  static Setup s;
  return s;
}

std::unique_ptr<Kvt::GL::Texture2D> direct_texture(const std::string &file) {
  Kvt::IO::Memory io(file.data(), unsigned(file.size()));
  Kvt::Graphics::Image image;
  image.load_io(io);
  std::unique_ptr<Kvt::GL::Texture2D> t(new Kvt::GL::Texture2D);
  t->set_min_filter(Kvt::GL::LINEAR);
  t->image(image, false);
  return t;
}

double process_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Processors two busy threads of this process get together, over 200 ms.
double parallelism() {
  auto spin = [] {
    auto end = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < end) {
    }
  };
  double cpu = process_cpu_ms();
  auto start = Clock::now();
  std::thread other(spin);
  spin();
  other.join();
  return (process_cpu_ms() - cpu) / ms_since(start);
}

// The longest main-thread processor time of one texture's steps that need
// GL, each file run by its own asynchronous loader: what a tick pays for a
// texture, with the same stalls of a busy machine that the ticks meet.
double upload_turn_ms() {
  Setup &s = setup();
  double longest = 0;
  for (const std::string &file : s.files) {
    Kvt::IO::Memory io(file.data(), unsigned(file.size()));
    Kvt::GL::Texture2D t;
    t.set_min_filter(Kvt::GL::LINEAR);
    t.unload();
    std::unique_ptr<Kvt::GL::Resource::AsyncLoader> loader(t.load(io, nullptr));
    double turn = 0;
    for (bool done = false; !done;) {
      bool gl = loader->needs_sync();
      double start = thread_cpu_ms();
      done = loader->process();
      if (gl)
        turn += thread_cpu_ms() - start;
    }
    longest = std::max(longest, turn);
  }
  glFinish();
  return longest;
}

struct ManagedRun {
  double wall_ms = 0, process_cpu_ms = 0, tick_cpu_ms = 0, longest_tick_cpu_ms = 0, longest_tick_ms = 0;
  unsigned ticks = 0;
};

ManagedRun managed_run() {
  Setup &s = setup();
  ManagedRun run;
  double cpu_start = process_cpu_ms();
  auto start = Clock::now();
  {
    Kvt::GL::ResourceManager m;
    std::vector<std::unique_ptr<Kvt::GL::Texture2D>> textures;
    for (const std::string &name : s.names) {
      textures.emplace_back(new Kvt::GL::Texture2D(&m));
      textures.back()->set_min_filter(Kvt::GL::LINEAR);
      m.set_resource_location(*textures.back(), s.collection, name);
    }
    std::size_t loaded = 0;
    while (loaded < textures.size()) {
      // Every frame draws what it has and asks for the rest.
      loaded = 0;
      for (auto &t : textures) {
        if (t->is_loaded())
          ++loaded;
        else
          m.resource_used(*t);
      }
      auto tick_start = Clock::now();
      double tick_cpu_start = thread_cpu_ms();
      m.tick();
      double tick_cpu = thread_cpu_ms() - tick_cpu_start;
      run.longest_tick_ms = std::max(run.longest_tick_ms, ms_since(tick_start));
      run.longest_tick_cpu_ms = std::max(run.longest_tick_cpu_ms, tick_cpu);
      run.tick_cpu_ms += tick_cpu;
      ++run.ticks;
    }
    glFinish();
    run.wall_ms = ms_since(start);
    run.process_cpu_ms = process_cpu_ms() - cpu_start;
  }
  return run;
}

struct SyncRun {
  double wall_ms = 0, cpu_ms = 0;
};

SyncRun sync_run() {
  Setup &s = setup();
  SyncRun run;
  double cpu_start = thread_cpu_ms();
  auto start = Clock::now();
  std::vector<std::unique_ptr<Kvt::GL::Texture2D>> textures;
  for (const std::string &file : s.files)
    textures.push_back(direct_texture(file));
  glFinish();
  run.wall_ms = ms_since(start);
  run.cpu_ms = thread_cpu_ms() - cpu_start;
  return run;
}

bool has_context(benchmark::State &state) {
  if (!setup().context) {
    state.SkipWithError("needs a display");
    return false;
  }
  return true;
}

// A whole load takes a third of a second and shares the machine with the
// loading thread: more and longer repetitions than the default, so that the
// median ratio settles. Both sides run alike, or they would not be paired.
constexpr int LOAD_REPETITIONS = 12;
constexpr double LOAD_MIN_TIME = 0.6;

void BM_TextureLoad200_Kvt(benchmark::State &state) {
  if (!has_context(state))
    return;
  ManagedRun total;
  for (auto _ : state) {
    ManagedRun run = managed_run();
    total.process_cpu_ms += run.process_cpu_ms;
    total.wall_ms += run.wall_ms;
    total.ticks += run.ticks;
  }
  double cores = parallelism();
  state.counters["parallelism"] = cores;
  state.counters["process_cpu_per_wall"] = total.process_cpu_ms / total.wall_ms;
  state.counters["ticks"] = double(total.ticks) / double(state.iterations());
  // The decoding, most of the work, runs on the one loading thread, and the
  // uploads wait for it: the whole load takes about the synchronous time
  // (the median 0.96 to 1.00 of it in quiet runs on 8 cores, single
  // repetitions 0.86 to 1.21). The goal is that it costs no more than that.
  if (cores >= 1.6)
    state.counters["min_ratio"] = 0.9;
}
BENCHMARK(BM_TextureLoad200_Kvt)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(LOAD_REPETITIONS)->MinTime(LOAD_MIN_TIME);

void BM_TextureLoad200_Base(benchmark::State &state) {
  if (!has_context(state))
    return;
  for (auto _ : state)
    sync_run();
}
BENCHMARK(BM_TextureLoad200_Base)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(LOAD_REPETITIONS)->MinTime(LOAD_MIN_TIME);

void BM_TextureLoad200MainThread_Kvt(benchmark::State &state) {
  if (!has_context(state))
    return;
  for (auto _ : state)
    state.SetIterationTime(managed_run().tick_cpu_ms / 1e3);
  state.counters["min_ratio"] = 1.0;
}
// At least 0.4 s of processor time, after a warm-up of one run (any
// warm-up time shorter than a run).
BENCHMARK(BM_TextureLoad200MainThread_Kvt)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.4)->MinWarmUpTime(1e-6);

void BM_TextureLoad200MainThread_Base(benchmark::State &state) {
  if (!has_context(state))
    return;
  for (auto _ : state)
    state.SetIterationTime(sync_run().cpu_ms / 1e3);
}
BENCHMARK(BM_TextureLoad200MainThread_Base)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.4)->MinWarmUpTime(1e-6);

// The longest tick of each run, over a few runs (at least 5 ms of longest
// ticks).
void BM_TextureLoad200LongestTick_Kvt(benchmark::State &state) {
  if (!has_context(state))
    return;
  double longest_wall = 0;
  for (auto _ : state) {
    ManagedRun run = managed_run();
    longest_wall = std::max(longest_wall, run.longest_tick_ms);
    state.SetIterationTime(run.longest_tick_cpu_ms / 1e3);
  }
  state.counters["longest_tick_wall_ms"] = longest_wall;
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_TextureLoad200LongestTick_Kvt)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.005)->MinWarmUpTime(1e-6);

void BM_TextureLoad200LongestTick_Base(benchmark::State &state) {
  if (!has_context(state))
    return;
  double turn = 0;
  for (auto _ : state) {
    turn = upload_turn_ms();
    state.SetIterationTime((turn + 1.0) / 1e3);
  }
  state.counters["upload_turn_ms"] = turn;
}
BENCHMARK(BM_TextureLoad200LongestTick_Base)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.005)->MinWarmUpTime(1e-6);

} // namespace
