#ifndef KVT_GRAPHICS_JPEGLOADER_H
#define KVT_GRAPHICS_JPEGLOADER_H

#include "graphics/imageloader.h"

#include <memory>
#include <string>

namespace Kvt {
namespace IO {
class Seekable;
}

namespace Graphics {

// JPEG through libjpeg, always decoded to RGB (grey pictures too).
class JpegLoader : public RegisteredImageLoader<JpegLoader> {
public:
  // Throws std::runtime_error "error creating jpeg decompressor: ..." when
  // the library can't set up.
  explicit JpegLoader(IO::Seekable &io);
  ~JpegLoader() override;

  void load(Image::Data &data) override;

  static unsigned get_signature_size() { return 3; }
  static bool detect(const std::string &signature);

  // libjpeg's working memory beyond the picture itself (the whole-picture
  // coefficient store of a progressive file): a header can ask for far more
  // than any real picture needs.
  static const long MAX_LIBRARY_MEMORY = 512L << 20;
  // Scans of a progressive file beyond which it is refused ("too many
  // scans"): each is a pass over the whole picture.
  static const int MAX_SCANS = 500;

  struct Private;

private:
  std::unique_ptr<Private> priv;
};

} // namespace Graphics
} // namespace Kvt

#endif
