/*
 * Holds the six unpack parameters of glPixelStorei and sends them to GL, all together on bind or
 * group by group when a setter changes them. Setters construct their Require statics before
 * touching any field, so a missing extension throws and leaves the store unchanged.
 */
#include "gl/platform/pixelstore.h"

#include "gl/platform/extensions.h"
#include "gl/platform/pixelformat.h"

#include "graphics/image.h"

#include <GL/gl.h>

namespace Kvt {
namespace GL {

PixelStore::PixelStore()
    : row_length(0), image_height(0), skip_pixels(0), skip_rows(0), skip_images(0), alignment(4) {}

void PixelStore::set_canvas_size(int width, int height) {
  static Require subimage(EXT_unpack_subimage);
  row_length = width;
  image_height = height;
  update_parameter(SIZE);
}

void PixelStore::set_origin(int x, int y, int z) {
  static Require subimage(EXT_unpack_subimage);
  // Only a nonzero image skip needs 3D textures, so 2D uploads pass z = 0.
  if (z != 0) {
    static Require volume(EXT_texture3D);
  }
  skip_pixels = x;
  skip_rows = y;
  skip_images = z;
  update_parameter(ORIGIN);
}

void PixelStore::set_alignment(int a) {
  alignment = a;
  update_parameter(ALIGNMENT);
}

void PixelStore::bind() const {
  if (!set_current(this))
    return;
  // Without EXT_texture3D, the image height and image skip are never sent.
  const bool volume = static_cast<bool>(EXT_texture3D);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  if (volume)
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, image_height);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
  if (volume)
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, skip_images);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Sends only the groups named in mask, and only while is_recorded() holds; otherwise nothing is
// sent here, and bind() sends every parameter later.
void PixelStore::update_parameter(int mask) const {
  if (!is_recorded())
    return;
  const bool volume = static_cast<bool>(EXT_texture3D);
  if (mask & SIZE) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    if (volume)
      glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, image_height);
  }
  if (mask & ORIGIN) {
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    if (volume)
      glPixelStorei(GL_UNPACK_SKIP_IMAGES, skip_images);
  }
  if (mask & ALIGNMENT)
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

PixelStore PixelStore::from_image(const Graphics::Image &image) {
  PixelStore store;
  unsigned components = get_component_count(pixelformat_from_graphics(image.get_format()));
  unsigned stride = image.get_stride();
  // The row length is in pixels and assumes one byte per component: an RGB image with a 12-byte
  // stride gets 4. An image height of 0 lets GL use the height of the upload itself.
  store.set_canvas_size(static_cast<int>(stride / components), 0);
  // The lowest set bit of the stride, capped at 8; every power of two
  // divides a stride of 0 (an empty image), so it gets the cap.
  unsigned a = stride & (~stride + 1);
  // Example: a stride of 12 has lowest bit 4, giving alignment 4; 30 gives 2; 64 gives 64, which
  // is capped to 8.
  store.set_alignment(a == 0 || a > 8 ? 8 : static_cast<int>(a));
  return store;
}

} // namespace GL
} // namespace Kvt
