#ifndef KVT_GRAPHICS_PNGLOADER_H
#define KVT_GRAPHICS_PNGLOADER_H

#include "graphics/imageloader.h"

#include <memory>
#include <string>

namespace Kvt {
namespace IO {
class Base;
}

namespace Graphics {

// PNG through libpng. 8-bit grey, grey and alpha, RGB and RGBA pictures load
// as they are; 8-bit paletted ones are expanded to RGB, or to RGBA when they
// carry transparency.
class PngLoader : public RegisteredImageLoader<PngLoader> {
public:
  // signature_bytes_read: how many bytes of the 8-byte signature the caller
  // has already taken from the stream; libpng checks the rest.
  explicit PngLoader(IO::Base &io, unsigned signature_bytes_read = 0);
  ~PngLoader() override;

  void load(Image::Data &data) override;

  static unsigned get_signature_size() { return 8; }
  static bool detect(const std::string &signature);

  struct Private;

private:
  std::unique_ptr<Private> priv;
};

} // namespace Graphics
} // namespace Kvt

#endif
