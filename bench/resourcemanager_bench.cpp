// 200 PNG textures of 256x256 loaded through the resource manager, decoding
// on its loading thread while the main thread ticks, against decoding and
// uploading each one on the main thread. The managed run also reports its
// longest tick against the time of one direct texture upload: a tick may
// take one upload and 1 ms more. The tick is measured twice: on the wall
// clock, and in the main thread's processor time, which leaves out the
// waits for a processor that a busy machine adds to both threads.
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

// The median time of uploading one decoded file into a new texture.
double upload_ms() {
  Setup &s = setup();
  Kvt::IO::Memory io(s.files[0].data(), unsigned(s.files[0].size()));
  Kvt::Graphics::Image image;
  image.load_io(io);
  std::vector<double> times;
  for (int i = 0; i < 21; ++i) {
    Kvt::GL::Texture2D t;
    t.set_min_filter(Kvt::GL::LINEAR);
    glFinish();
    auto start = Clock::now();
    t.image(image, false);
    glFinish();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void BM_TextureLoad200_Kvt(benchmark::State &state) {
  Setup &s = setup();
  if (!s.context) {
    state.SkipWithError("needs a display");
    return;
  }
  double longest_tick = 0, longest_tick_cpu = 0, tick_sum = 0;
  unsigned ticks = 0;
  for (auto _ : state) {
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
      auto start = Clock::now();
      double cpu_start = thread_cpu_ms();
      m.tick();
      longest_tick_cpu = std::max(longest_tick_cpu, thread_cpu_ms() - cpu_start);
      double t = ms_since(start);
      tick_sum += t;
      ++ticks;
      longest_tick = std::max(longest_tick, t);
    }
    glFinish();
  }
  double upload = upload_ms();
  state.counters["longest_tick_ms"] = longest_tick;
  state.counters["upload_ms"] = upload;
  state.counters["ticks"] = ticks;
  state.counters["tick_sum_ms"] = tick_sum;
  state.counters["longest_tick_cpu_ms"] = longest_tick_cpu;
  state.counters["tick_within_upload_plus_1ms"] = longest_tick <= upload + 1.0 ? 1 : 0;
  state.counters["tick_cpu_within_upload_plus_1ms"] = longest_tick_cpu <= upload + 1.0 ? 1 : 0;
  state.counters["min_ratio"] = 1.0;
}
BENCHMARK(BM_TextureLoad200_Kvt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextureLoad200_Base(benchmark::State &state) {
  Setup &s = setup();
  if (!s.context) {
    state.SkipWithError("needs a display");
    return;
  }
  for (auto _ : state) {
    std::vector<std::unique_ptr<Kvt::GL::Texture2D>> textures;
    for (const std::string &file : s.files)
      textures.push_back(direct_texture(file));
    glFinish();
  }
}
BENCHMARK(BM_TextureLoad200_Base)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
