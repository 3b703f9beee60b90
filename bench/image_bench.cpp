// Image decoding through Kvt::Graphics::Image against the plain libraries
// decoding the same bytes from memory into a fresh pixel array, as a program
// using libpng or libjpeg directly would (libjpeg's side reads like djpeg).
// The BMP reader has no library to compare with; its throughput is reported.

#include "graphics/image.h"
#include "io/memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Size of the picture behind the PNG and JPEG files. The baseline decoders read the size from each
// file's header, so they do not depend on these constants.
const unsigned WIDTH = 1024, HEIGHT = 768;

// A photograph-like picture: smooth gradients with some noise, which
// compresses about as well as real pictures do.
std::vector<unsigned char> picture(unsigned channels) {
  std::vector<unsigned char> p(std::size_t(WIDTH) * HEIGHT * channels);
  // The seed is fixed, so every run encodes the same picture and the encoded files keep the same
  // size from run to run.
  unsigned seed = 12345;
  std::size_t i = 0;
  for (unsigned y = 0; y < HEIGHT; ++y)
    for (unsigned x = 0; x < WIDTH; ++x)
      for (unsigned c = 0; c < channels; ++c) {
        seed = seed * 1103515245 + 12345;
        // A gradient in x and y that differs per channel, plus 0..15 of noise taken from the
        // generator's upper bits. For x=10, y=4, c=0 the base is 10/5 + 4/2 = 4, so the byte lies
        // in 4..19.
        p[i++] = (unsigned char)((x * (c + 1) / 5 + y / (c + 2) + ((seed >> 16) & 15)) & 255);
      }
  return p;
}

// libpng write callback. The io pointer is the string handed to png_set_write_fn, and each chunk
// of encoded output is appended to it.
void png_append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<char *>(data), length);
}

std::string make_png() {
  // Encoded once, on the first call, as a function-local static. Each benchmark calls make_png
  // before decode_loop starts iterating, so encoding is never timed.
  static const std::string file = [] {
    std::vector<unsigned char> pixels = picture(3);
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // When libpng hits an error it jumps back to this setjmp, and the encoder then throws.
    if (setjmp(png_jmpbuf(png)))
      throw std::runtime_error("png encoding failed");
    // No flush callback is needed because the output only goes to a string in memory.
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, WIDTH, HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < HEIGHT; ++y)
      png_write_row(png, &pixels[std::size_t(y) * WIDTH * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
  }();
  return file;
}

std::string make_jpeg() {
  static const std::string file = [] {
    std::vector<unsigned char> pixels = picture(3);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the buffer itself while compressing, and size holds the final
    // length only after jpeg_finish_compress. That is why the copy and the free come after it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = WIDTH;
    cinfo.image_height = HEIGHT;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before this call.
    jpeg_set_defaults(&cinfo);
    // Quality 90, with the tables limited to baseline values.
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < HEIGHT) {
      JSAMPROW row = &pixels[std::size_t(cinfo.next_scanline) * WIDTH * 3];
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char *>(buffer), size);
    std::free(buffer);
    return out;
  }();
  return file;
}

std::string make_bmp() {
  static const std::string file = [] {
    // Rows of 2048 * 3 = 6144 bytes are a multiple of 4, so the BMP rows need no padding. The file
    // is 54 + 6144 * 2048 = 12,582,966 bytes.
    const unsigned w = 2048, h = 2048, stride = w * 3;
    std::string s(54 + std::size_t(stride) * h, '\0');
    auto put32 = [&](std::size_t at, unsigned v) {
      for (int i = 0; i < 4; ++i)
        s[at + i] = char(v >> (8 * i));
    };
    // This fills the 14-byte file header and the 40-byte info header: file size at 2, pixel offset
    // 54 at 10, header size 40, width, and a positive height (rows stored bottom-up). It also sets
    // one plane and 24 bits per pixel, and the compression field stays zero (uncompressed).
    s[0] = 'B';
    s[1] = 'M';
    put32(2, unsigned(s.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    s[26] = 1;
    s[28] = 24;
    // Any byte is a valid 24-bit colour component, so a simple repeating pattern fills the pixels.
    for (std::size_t i = 54; i < s.size(); ++i)
      s[i] = char(i * 7);
    return s;
  }();
  return file;
}

// Decodes the same bytes on each iteration. Throughput is counted in file bytes, not pixels, so
// each row reports how fast input is consumed.
template <typename F>
void decode_loop(benchmark::State &state, const std::string &file, F decode) {
  for (auto _ : state)
    decode(file);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}

void load_kvt(const std::string &file) {
  // The stream reads straight from the string's bytes. No format is named, and the same call loads
  // all three files.
  Kvt::IO::Memory io(file.data(), unsigned(file.size()));
  Kvt::Graphics::Image image;
  image.load_io(io);
  // Keeps the decoded pixels observable so that the compiler cannot drop the decode.
  benchmark::DoNotOptimize(image.get_pixels());
}

void BM_PngDecode_Kvt(benchmark::State &state) {
  decode_loop(state, make_png(), load_kvt);
  // Recorded as a user counter on the result row; nothing in this file compares the rows itself.
  state.counters["min_ratio"] = 0.9;
}
BENCHMARK(BM_PngDecode_Kvt);

// Read cursor for libpng: data advances and left shrinks as bytes are handed out.
struct MemoryReader {
  const char *data;
  std::size_t left;
};

void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto *r = static_cast<MemoryReader *>(png_get_io_ptr(png));
  // A request for more than remains raises a libpng error, which jumps back to the decoder's
  // setjmp and throws.
  if (length > r->left)
    png_error(png, "premature end of file");
  std::memcpy(out, r->data, length);
  r->data += length;
  r->left -= length;
}

void BM_PngDecode_Base(benchmark::State &state) {
  decode_loop(state, make_png(), [](const std::string &file) {
    // The reader and the libpng structs are made fresh on each iteration, as a program decoding
    // one file would make them.
    MemoryReader reader{file.data(), file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::unique_ptr<unsigned char[]> pixels;
    if (setjmp(png_jmpbuf(png)))
      throw std::runtime_error("png decoding failed");
    png_set_read_fn(png, &reader, png_read_memory);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // The stride comes from the file's channel count: 1024 * 3 = 3072 bytes for this RGB file,
    // giving an array of 3072 * 768 = 2,359,296 bytes.
    std::size_t stride = std::size_t(w) * png_get_channels(png, info);
    pixels.reset(new unsigned char[stride * h]);
    for (png_uint_32 y = 0; y < h; ++y)
      png_read_row(png, pixels.get() + stride * y, nullptr);
    // Consumes what follows the image data before the structs are freed.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.get());
  });
}
BENCHMARK(BM_PngDecode_Base);

void BM_JpegDecode_Kvt(benchmark::State &state) {
  decode_loop(state, make_jpeg(), load_kvt);
  state.counters["min_ratio"] = 0.85;
}
BENCHMARK(BM_JpegDecode_Kvt);

void BM_JpegDecode_Base(benchmark::State &state) {
  decode_loop(state, make_jpeg(), [](const std::string &file) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(file.data()),
                 (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    // The output colour space can only be chosen between reading the header and starting
    // decompression.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::size_t stride = std::size_t(cinfo.output_width) * cinfo.output_components;
    // A fresh array on each iteration, sized from the output dimensions that are known once
    // jpeg_start_decompress has run.
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[stride * cinfo.output_height]);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.get() + stride * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.get());
  });
}
BENCHMARK(BM_JpegDecode_Base);

// Required: 1 GB/s of file bytes or more.
void BM_BmpDecode_Kvt(benchmark::State &state) {
  decode_loop(state, make_bmp(), load_kvt);
  // At 12,582,966 bytes per file, 1000 MB/s is about 79 decodes per second.
  state.counters["min_mb_per_s"] = 1000;
}
BENCHMARK(BM_BmpDecode_Kvt);

} // namespace
