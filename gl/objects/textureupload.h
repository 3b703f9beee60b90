#ifndef KVT_GL_OBJECTS_TEXTUREUPLOAD_H
#define KVT_GL_OBJECTS_TEXTUREUPLOAD_H

#include "gl/objects/buffer.h"
#include "gl/platform/pixelstore.h"
#include "graphics/image.h"

#include <optional>

namespace Kvt {
namespace GL {

// Makes uploads read their pixels from client memory for the length of a
// scope: a pixel-unpack buffer that other code left bound would have the
// pointer taken for an offset into it, so it leaves its target until the end
// of the scope. With from_client false nothing changes.
class ClientPixels {
public:
  explicit ClientPixels(bool from_client = true) {
    if (from_client && Buffer::current(PIXEL_UNPACK_BUFFER))
      no_buffer.emplace(nullptr, PIXEL_UNPACK_BUFFER);
  }

private:
  std::optional<BindRestore<Buffer>> no_buffer;
};

// Makes uploads read an image's pixels for the length of a scope: from client
// memory, with the pixel store walking the image's rows.
class ImagePixels {
public:
  explicit ImagePixels(const Graphics::Image &img) : store(PixelStore::from_image(img)), restore(store) {}

private:
  ClientPixels client;
  PixelStore store;
  BindRestore<PixelStore> restore;
};

} // namespace GL
} // namespace Kvt

#endif
