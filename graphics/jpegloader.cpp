#include "graphics/jpegloader.h"

#include "io/except.h"
#include "io/seekable.h"

#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

namespace Kvt {
namespace Graphics {

template class RegisteredImageLoader<JpegLoader>;

// libjpeg reports errors by calling error_exit, which jumps back into the
// function that set the jump point. Nothing that a jump could skip may own
// resources: the jumping regions (create, decode) only touch this struct and
// plain values, and a stream failure inside a source callback is parked here
// as an exception_ptr and rethrown once libjpeg has returned.
struct JpegLoader::Private {
  // libjpeg-turbo takes its fast Huffman path only while the buffer holds
  // 512 bytes per block of an MCU (3 KiB for a common colour picture); with
  // 4 KiB reads most of every refill would go the slow way. With 64 KiB a
  // few percent does.
  static const unsigned BUFFER_SIZE = 65536;

  struct Source {
    jpeg_source_mgr pub;
    IO::Seekable *io;
    JOCTET buffer[BUFFER_SIZE];
  };

  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  Source src;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  // A message of our own for the next error exit, in place of libjpeg's.
  const char *own_message = nullptr;
  std::exception_ptr stream_error;

  explicit Private(IO::Seekable &io) {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&src.pub, 0, sizeof src.pub);
    std::memset(&progress, 0, sizeof progress);
    src.io = &io;
  }
};

namespace {

typedef JpegLoader::Private Private;

Private &owner(j_common_ptr cinfo) { return *static_cast<Private *>(cinfo->client_data); }
Private &owner(j_decompress_ptr cinfo) { return *static_cast<Private *>(cinfo->client_data); }

void error_exit(j_common_ptr cinfo) {
  Private &p = owner(cinfo);
  if (p.own_message) {
    std::strncpy(p.message, p.own_message, sizeof p.message - 1);
    p.message[sizeof p.message - 1] = '\0';
  } else {
    (*cinfo->err->format_message)(cinfo, p.message);
  }
  std::longjmp(p.jump, 1);
}

// Warnings and traces are ignored: the libraries write no log.
void output_message(j_common_ptr) {}

// Every scan of a progressive file is a pass over the whole picture, and a
// small file can hold thousands of them; real files have about ten.
void progress_monitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor)
    return;
  auto dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > JpegLoader::MAX_SCANS) {
    owner(cinfo).own_message = "too many scans";
    (*cinfo->err->error_exit)(cinfo);
  }
}

void init_source(j_decompress_ptr cinfo) {
  Private &p = owner(cinfo);
  p.src.pub.next_input_byte = p.src.buffer;
  p.src.pub.bytes_in_buffer = 0;
}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
  Private &p = owner(cinfo);
  unsigned n = 0;
  bool failed = false;
  try {
    n = p.src.io->read(reinterpret_cast<char *>(p.src.buffer), Private::BUFFER_SIZE);
  } catch (...) {
    p.stream_error = std::current_exception();
    failed = true;
  }
  // The error exits stand outside the handler: a long jump must not leave a
  // catch block.
  if (failed)
    ERREXIT(cinfo, JERR_FILE_READ);
  // A truncated picture is an error rather than rows of grey: the decoder
  // would otherwise go on to the last row on made-up data.
  if (n == 0)
    ERREXIT(cinfo, JERR_INPUT_EOF);
  p.src.pub.next_input_byte = p.src.buffer;
  p.src.pub.bytes_in_buffer = n;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  Private &p = owner(cinfo);
  if (count <= 0)
    return;
  if (std::size_t(count) < p.src.pub.bytes_in_buffer) {
    p.src.pub.next_input_byte += count;
    p.src.pub.bytes_in_buffer -= std::size_t(count);
    return;
  }
  int failure = 0;
  try {
    p.src.io->seek(IO::SeekOffset(count) - IO::SeekOffset(p.src.pub.bytes_in_buffer),
                   IO::FROM_CURRENT);
  } catch (const IO::bad_seek &) {
    // Skipping past the end of the stream: the data ends early.
    failure = JERR_INPUT_EOF;
  } catch (...) {
    p.stream_error = std::current_exception();
    failure = JERR_FILE_READ;
  }
  if (failure)
    ERREXIT(cinfo, failure);
  p.src.pub.next_input_byte = p.src.buffer;
  p.src.pub.bytes_in_buffer = 0;
}

void term_source(j_decompress_ptr) {}

bool create(Private &p) {
  if (setjmp(p.jump))
    return false;
  jpeg_create_decompress(&p.cinfo);
  p.cinfo.mem->max_memory_to_use = JpegLoader::MAX_LIBRARY_MEMORY;
  p.progress.progress_monitor = progress_monitor;
  p.cinfo.progress = &p.progress;
  p.cinfo.src = &p.src.pub;
  p.src.pub.init_source = init_source;
  p.src.pub.fill_input_buffer = fill_input_buffer;
  p.src.pub.skip_input_data = skip_input_data;
  p.src.pub.resync_to_restart = jpeg_resync_to_restart;
  p.src.pub.term_source = term_source;
  return true;
}

// Runs the whole decoding under the jump point. Returns false when libjpeg
// jumped back; may throw unsupported_image_format for an oversized picture
// and std::bad_alloc, neither of which passes through libjpeg.
bool decode(Private &p, Image::Data &data) {
  j_decompress_ptr cinfo = &p.cinfo;
  if (setjmp(p.jump))
    return false;

  jpeg_read_header(cinfo, TRUE);
  cinfo->out_color_space = JCS_RGB;
  // The size is known before the library sets up its own buffers, which
  // grow with it.
  jpeg_calc_output_dimensions(cinfo);
  Image::Data::check_size(cinfo->output_width, cinfo->output_height,
                          std::uint64_t(cinfo->output_width) * cinfo->output_components);
  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != 3)
    ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
  JDIMENSION height = cinfo->output_height;
  data.allocate(RGB, cinfo->output_width, height,
                std::uint64_t(cinfo->output_width) * cinfo->output_components);

  JSAMPROW rows[8];
  while (cinfo->output_scanline < height) {
    JDIMENSION done = cinfo->output_scanline;
    JDIMENSION k = height - done < 8 ? height - done : 8;
    for (JDIMENSION j = 0; j < k; ++j)
      rows[j] = reinterpret_cast<JSAMPROW>(data.row(height - done - 1 - j));
    jpeg_read_scanlines(cinfo, rows, k);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

} // namespace

JpegLoader::JpegLoader(IO::Seekable &io) : priv(new Private(io)) {
  Private &p = *priv;
  p.cinfo.err = jpeg_std_error(&p.err);
  p.err.error_exit = error_exit;
  p.err.output_message = output_message;
  p.cinfo.client_data = &p;
  if (!create(p)) {
    // Frees whatever the library had set up; safe on a half-made structure.
    jpeg_destroy_decompress(&p.cinfo);
    throw std::runtime_error(std::string("error creating jpeg decompressor: ") + p.message);
  }
}

JpegLoader::~JpegLoader() { jpeg_destroy_decompress(&priv->cinfo); }

bool JpegLoader::detect(const std::string &signature) {
  return signature.size() >= 3 && static_cast<unsigned char>(signature[0]) == 0xFF &&
         static_cast<unsigned char>(signature[1]) == 0xD8 &&
         static_cast<unsigned char>(signature[2]) == 0xFF;
}

void JpegLoader::load(Image::Data &data) {
  data.clear();
  priv->own_message = nullptr;
  bool done;
  try {
    done = decode(*priv, data);
  } catch (...) {
    // Refused before decoding, or out of memory: the decompressor goes back
    // to its start like after a library error.
    jpeg_abort_decompress(&priv->cinfo);
    throw;
  }
  if (done)
    return;
  // Leave the decompressor ready for another attempt rather than in the
  // middle of a picture.
  jpeg_abort_decompress(&priv->cinfo);
  if (priv->stream_error)
    std::rethrow_exception(std::exchange(priv->stream_error, nullptr));
  throw bad_image_data(priv->message);
}

} // namespace Graphics
} // namespace Kvt
