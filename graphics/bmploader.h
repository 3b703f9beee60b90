#ifndef KVT_GRAPHICS_BMPLOADER_H
#define KVT_GRAPHICS_BMPLOADER_H

#include "graphics/imageloader.h"

#include <string>

namespace Kvt {
namespace IO {
class Base;
}

namespace Graphics {

// Reader of uncompressed 8-, 24- and 32-bit Windows bitmaps, found by the
// signature "BM". 24-bit pictures load as BGR, 32-bit ones as BGRX, and
// 8-bit ones are expanded through their colour table to RGB.
class BmpLoader : public RegisteredImageLoader<BmpLoader> {
public:
  // sig_bytes: how many bytes of the file header the caller has already
  // taken from the stream (at most 10, so that the pixel data offset is
  // always read here). With 0 the magic "BM" is checked too.
  explicit BmpLoader(IO::Base &io, unsigned sig_bytes = 0);

  void load(Image::Data &data) override;

  static unsigned get_signature_size() { return 2; }
  static bool detect(const std::string &signature);

private:
  IO::Base &io;
  unsigned sig_bytes;
};

} // namespace Graphics
} // namespace Kvt

#endif
