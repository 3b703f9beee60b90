#include "al/oggdecoder.h"

#include "al/except.h"
#include "io/seekable.h"

#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace Kvt {
namespace AL {

// vorbisfile calls back into C++ streams that report failure by throwing. An
// exception must not unwind through the C library, so the callbacks keep it
// here, hand vorbisfile its error return, and the decoder rethrows it once
// the library call has returned.
struct OggDecoder::Private {
  IO::Seekable &stream;
  OggVorbis_File file;
  bool opened = false;
  std::exception_ptr pending;

  explicit Private(IO::Seekable &s) : stream(s) {}

  void rethrow_pending()
  {
    if (pending) {
      std::exception_ptr e = pending;
      pending = nullptr;
      std::rethrow_exception(e);
    }
  }

  static size_t read_cb(void *ptr, size_t size, size_t count, void *source);
  static int seek_cb(void *source, ogg_int64_t offset, int whence);
  static long tell_cb(void *source);
};

size_t OggDecoder::Private::read_cb(void *ptr, size_t size, size_t count, void *source)
{
  Private *self = static_cast<Private *>(source);
  if (!size)
    return 0;
  // The stream reads at most an unsigned count at a time.
  size_t bytes = size * count;
  if (count && bytes / count != size)
    bytes = std::numeric_limits<unsigned>::max();
  if (bytes > std::numeric_limits<unsigned>::max())
    bytes = std::numeric_limits<unsigned>::max() / size * size;
  try {
    errno = 0;
    return self->stream.read(static_cast<char *>(ptr), bytes) / size;
  } catch (...) {
    self->pending = std::current_exception();
    // vorbisfile tells a read error from the end of the data by errno.
    errno = EIO;
    return 0;
  }
}

int OggDecoder::Private::seek_cb(void *source, ogg_int64_t offset, int whence)
{
  Private *self = static_cast<Private *>(source);
  IO::SeekType type;
  switch (whence) {
  case SEEK_SET: type = IO::FROM_START; break;
  case SEEK_CUR: type = IO::FROM_CURRENT; break;
  case SEEK_END: type = IO::FROM_END; break;
  default: return -1;
  }
  try {
    self->stream.seek(offset, type);
    return 0;
  } catch (...) {
    self->pending = std::current_exception();
    return -1;
  }
}

long OggDecoder::Private::tell_cb(void *source)
{
  Private *self = static_cast<Private *>(source);
  try {
    return self->stream.tell();
  } catch (...) {
    self->pending = std::current_exception();
    return -1;
  }
}

OggDecoder::OggDecoder(IO::Seekable &stream) : priv(new Private(stream))
{
  ov_callbacks callbacks;
  callbacks.read_func = &Private::read_cb;
  callbacks.seek_func = &Private::seek_cb;
  callbacks.close_func = nullptr;
  callbacks.tell_func = &Private::tell_cb;

  int result = ov_open_callbacks(priv.get(), &priv->file, nullptr, 0, callbacks);
  // ov_open_callbacks clears the state itself when it fails.
  if (result < 0) {
    priv->rethrow_pending();
    throw ogg_error("ov_open_callbacks", result);
  }
  priv->opened = true;
  // From here on the destructor's ov_clear releases vorbisfile's state; a
  // throwing constructor does not run it, so this guard does.
  struct Guard {
    Private *p;
    ~Guard()
    {
      if (p)
        ov_clear(&p->file);
    }
  } guard{priv.get()};

  priv->rethrow_pending();
  vorbis_info *info = ov_info(&priv->file, -1);
  if (!info || info->rate <= 0 || static_cast<unsigned long>(info->rate) > MAX_FREQUENCY)
    throw ogg_error("ov_info", OV_EBADHEADER);
  frequency = info->rate;
  format = create_format(2, info->channels);

  ogg_int64_t total = ov_pcm_total(&priv->file, 0);
  priv->rethrow_pending();
  if (total < 0)
    throw ogg_error("ov_pcm_total", total);
  // A length that the size can't hold is a claim of the file, not data:
  // refuse it instead of wrapping it round.
  unsigned unit = get_unit_size(format);
  if (static_cast<std::uint64_t>(total) > std::numeric_limits<unsigned>::max() / unit)
    throw ogg_error("ov_pcm_total", OV_EBADHEADER);
  size = static_cast<unsigned>(total) * unit;
  guard.p = nullptr;
}

OggDecoder::~OggDecoder()
{
  if (priv->opened)
    ov_clear(&priv->file);
}

void OggDecoder::seek(unsigned position)
{
  int result = ov_pcm_seek(&priv->file, position / get_unit_size(format));
  priv->rethrow_pending();
  if (result < 0)
    throw ogg_error("ov_pcm_seek", result);
  eof_flag = false;
}

unsigned OggDecoder::read(char *buffer, unsigned size)
{
  // ov_read takes an int count.
  int want = size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(size);
  long result;
  for (;;) {
    int bitstream = 0;
    result = ov_read(&priv->file, buffer, want, 0, 2, 1, &bitstream);
    priv->rethrow_pending();
    // A hole is a gap in the data that vorbisfile has already stepped over;
    // the sound goes on after it.
    if (result != OV_HOLE)
      break;
  }
  if (result < 0)
    throw ogg_error("ov_read", result);
  if (result == 0)
    eof_flag = true;
  return result;
}

} // namespace AL
} // namespace Kvt
