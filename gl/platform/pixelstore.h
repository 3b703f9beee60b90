#ifndef KVT_GL_PLATFORM_PIXELSTORE_H
#define KVT_GL_PLATFORM_PIXELSTORE_H

#include "gl/platform/bindable.h"

namespace Kvt {

namespace Graphics {
class Image;
}

namespace GL {

// The pixel-unpack parameters of uploads. The default-constructed store is
// GL's initial state and stands in whenever no other store is bound.
class PixelStore : public BindableWithDefault<PixelStore> {
public:
  PixelStore();

  // Row length and image height; requires GL_EXT_unpack_subimage.
  void set_canvas_size(int width, int height);
  // The skipped pixels, rows and images; requires GL_EXT_unpack_subimage, and
  // GL_EXT_texture3D when z is not 0.
  void set_origin(int x, int y, int z);
  void set_alignment(int alignment);

  // Sends every parameter unless this store is current.
  void bind() const;

  int get_row_length() const { return row_length; }
  int get_image_height() const { return image_height; }
  int get_alignment() const { return alignment; }

  // The unpack state that reads an image's rows as they lie in memory.
  static PixelStore from_image(const Graphics::Image &image);

private:
  enum { SIZE = 1, ORIGIN = 2, ALIGNMENT = 4 };

  int row_length;
  int image_height;
  int skip_pixels;
  int skip_rows;
  int skip_images;
  int alignment;

  void update_parameter(int mask) const;
};

} // namespace GL
} // namespace Kvt

#endif
