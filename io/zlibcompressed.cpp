#include "io/zlibcompressed.h"

#include "io/except.h"

#include <zlib.h>

#include <cstring>

namespace Kvt {
namespace IO {

zlib_error::zlib_error(const std::string &function, int code)
    : std::runtime_error(function + ": " + zError(code)), code_(code) {}

namespace {

// Hands the compressed bytes waiting at the start of out to the stream
// below; what it does not take moves to the start. Sets progress when it
// takes any; returns how many still wait.
unsigned pass_on(Base &below, z_stream &zs, char *out, bool &progress) {
  unsigned pending = unsigned(reinterpret_cast<char *>(zs.next_out) - out);
  if (pending) {
    unsigned n = below.write(out, pending);
    if (n > 0) {
      std::memmove(out, out + n, pending - n);
      zs.next_out = reinterpret_cast<Bytef *>(out + pending - n);
      zs.avail_out += n;
      progress = true;
      pending -= n;
    }
  }
  return pending;
}

} // namespace

ZlibCompressed::ZlibCompressed(Base &b, Mode m, unsigned level) : below(b) {
  Mode direction = m & READ_WRITE & below.get_mode();
  if (direction != READ && direction != WRITE)
    throw invalid_access(m);
  init(direction, level);
}

ZlibCompressed::ZlibCompressed(Base &b, unsigned level) : below(b) {
  Mode direction = below.get_mode() & READ_WRITE;
  if (direction != READ && direction != WRITE)
    throw invalid_access(direction);
  init(direction, level);
}

void ZlibCompressed::init(Mode direction, unsigned level) {
  mode = direction;
  in_buffer.reset(new char[buffer_size]);
  out_buffer.reset(new char[buffer_size]);
  zs.reset(new z_stream);
  std::memset(zs.get(), 0, sizeof(z_stream));
  zs->next_in = reinterpret_cast<Bytef *>(in_buffer.get());
  zs->avail_in = 0;
  int r;
  if (direction == WRITE) {
    r = deflateInit(zs.get(), int(level));
    if (r != Z_OK)
      throw zlib_error("deflateInit", r);
  } else {
    r = inflateInit(zs.get());
    if (r != Z_OK)
      throw zlib_error("inflateInit", r);
  }
  zs->next_out = reinterpret_cast<Bytef *>(out_buffer.get());
  zs->avail_out = buffer_size;
  if (direction == READ)
    out_pos = out_end = out_buffer.get();
  below.signal_flush_required.connect(sigc::mem_fun(*this, &ZlibCompressed::flush));
}

ZlibCompressed::~ZlibCompressed() {
  if (mode == WRITE) {
    // Nothing can report a failure from here; whatever could not be handed
    // to the stream below is lost with it.
    try {
      while (compress_data(Z_FINISH)) {
      }
    } catch (...) {
    }
    deflateEnd(zs.get());
  } else
    inflateEnd(zs.get());
}

void ZlibCompressed::set_block(bool) { throw std::logic_error("ZlibCompressed::set_block"); }

void ZlibCompressed::set_inherit(bool) { throw std::logic_error("ZlibCompressed::set_inherit"); }

const Handle &ZlibCompressed::get_handle(Mode) { throw std::logic_error("ZlibCompressed::get_handle"); }

bool ZlibCompressed::compress_data(int flush_mode) {
  bool progress = false;
  if (!finished && zs->avail_out != 0 && (flush_mode != Z_NO_FLUSH || zs->avail_in != 0)) {
    uInt in_before = zs->avail_in, out_before = zs->avail_out;
    int r = deflate(zs.get(), flush_mode);
    if (r == Z_STREAM_END && flush_mode == Z_FINISH)
      finished = true;
    // A buffer error only says that there was nothing to do.
    else if (r != Z_OK && r != Z_BUF_ERROR)
      throw zlib_error("deflate", r);
    progress = zs->avail_in != in_before || zs->avail_out != out_before;
  }
  pass_on(below, *zs, out_buffer.get(), progress);
  return progress;
}

unsigned ZlibCompressed::write(const char *data, unsigned size) {
  check_access(WRITE);
  if (size == 0)
    return 0;
  char *in = in_buffer.get();
  unsigned taken = 0;
  while (taken < size) {
    char *pending = reinterpret_cast<char *>(zs->next_in);
    unsigned room = unsigned(in + buffer_size - (pending + zs->avail_in));
    if (room < size - taken && pending != in) {
      std::memmove(in, pending, zs->avail_in);
      zs->next_in = reinterpret_cast<Bytef *>(in);
      room = buffer_size - zs->avail_in;
    }
    unsigned n = room < size - taken ? room : size - taken;
    std::memcpy(reinterpret_cast<char *>(zs->next_in) + zs->avail_in, data + taken, n);
    zs->avail_in += n;
    taken += n;
    while (zs->avail_in)
      if (!compress_data(Z_NO_FLUSH))
        return taken;
  }
  return size;
}

void ZlibCompressed::flush() {
  if (mode != WRITE || finished)
    return;
  // zlib has produced all of the flush once it returns with room to spare
  // in out_buffer. It is asked only with an empty out_buffer: asked with a
  // few bytes of room it could answer every call with another empty block
  // that just fills them.
  bool complete = false;
  while (true) {
    bool progress = false;
    if (!complete && zs->avail_out == buffer_size) {
      uInt in_before = zs->avail_in, out_before = zs->avail_out;
      int r = deflate(zs.get(), Z_SYNC_FLUSH);
      // A buffer error says that there was nothing to do: a flush right
      // after another one.
      if (r != Z_OK && r != Z_BUF_ERROR)
        throw zlib_error("deflate", r);
      complete = zs->avail_out != 0;
      progress = zs->avail_in != in_before || zs->avail_out != out_before;
    }
    unsigned pending = pass_on(below, *zs, out_buffer.get(), progress);
    // Output the stream below would not take stays for a later step.
    if ((complete && pending == 0) || !progress)
      return;
  }
}

unsigned ZlibCompressed::take_output(char *dest, unsigned size) {
  unsigned pending = unsigned(out_end - out_pos);
  unsigned n = pending < size ? pending : size;
  std::memcpy(dest, out_pos, n);
  out_pos += n;
  return n;
}

unsigned ZlibCompressed::read(char *dest, unsigned size) {
  check_access(READ);
  if (size == 0)
    return 0;
  // A fault found while output was still waiting is reported once that
  // output is gone: small reads must not lose what one large read gets.
  if (error && out_pos == out_end)
    throw zlib_error("inflate", error);
  char *out = out_buffer.get();
  char *in = in_buffer.get();
  unsigned delivered = 0;
  while (delivered < size) {
    if (out_pos != out_end) {
      delivered += take_output(dest + delivered, size - delivered);
      continue;
    }
    // Everything delivered (here or by get): fill from the start again.
    out_pos = out_end = out;
    zs->next_out = reinterpret_cast<Bytef *>(out);
    zs->avail_out = buffer_size;
    if (zs->avail_in && !stream_end && !error) {
      // A large request is inflated straight into the caller's memory,
      // saving the copy through out_buffer.
      bool direct = size - delivered >= buffer_size;
      if (direct) {
        zs->next_out = reinterpret_cast<Bytef *>(dest + delivered);
        zs->avail_out = size - delivered;
      }
      uInt out_before = zs->avail_out;
      int r = inflate(zs.get(), Z_NO_FLUSH);
      unsigned produced = out_before - zs->avail_out;
      if (direct) {
        delivered += produced;
        zs->next_out = reinterpret_cast<Bytef *>(out);
        zs->avail_out = buffer_size;
      } else
        out_end = reinterpret_cast<char *>(zs->next_out);
      if (r == Z_STREAM_END)
        stream_end = true;
      else if (r != Z_OK && r != Z_BUF_ERROR) {
        // Whatever was decoded before the fault is still delivered; the
        // fault is reported once all of it has been taken.
        if (delivered || out_pos != out_end) {
          error = r;
          continue;
        }
        throw zlib_error("inflate", r);
      }
      // Without output, inflate has taken all the input there was.
      if (produced)
        continue;
    }
    if (stream_end || error)
      break;
    if (zs->avail_in && reinterpret_cast<char *>(zs->next_in) != in)
      std::memmove(in, zs->next_in, zs->avail_in);
    zs->next_in = reinterpret_cast<Bytef *>(in);
    unsigned n = below.read(in + zs->avail_in, buffer_size - zs->avail_in);
    zs->avail_in += n;
    if (n == 0) {
      if (!below.eof())
        break;
      // The data ended before its end marker: truncated, not finished.
      if (delivered) {
        error = Z_DATA_ERROR;
        break;
      }
      throw zlib_error("inflate", Z_DATA_ERROR);
    }
  }
  if (delivered == 0 && stream_end)
    set_eof();
  return delivered;
}

} // namespace IO
} // namespace Kvt
