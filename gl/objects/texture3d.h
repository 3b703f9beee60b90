#ifndef KVT_GL_OBJECTS_TEXTURE3D_H
#define KVT_GL_OBJECTS_TEXTURE3D_H

#include "gl/objects/texture.h"
#include "graphics/image.h"

namespace Kvt {
namespace GL {

// A volume of width x height x depth texels: storage defined once, GL storage
// allocated as uploads and framebuffer attachments need it, uploads of whole
// levels, boxes and decoded images cut into layers. Never loaded by a
// resource manager.
class Texture3D : public Texture {
public:
  // ".tex3d" items: the common texture keywords, "storage" and "raw_data".
  class Loader : public DataFile::DerivedObjectLoader<Texture3D, Texture::Loader> {
  public:
    explicit Loader(Texture3D &t);
    Loader(Texture3D &t, DataFile::Collection &c);

  private:
    void init();
    void storage(PixelFormat fmt, unsigned w, unsigned h, unsigned d);
    void raw_data(const std::string &data);
  };

  // Requires GL_EXT_texture3D.
  Texture3D();

  // Once per texture: Kvt::GL::invalid_operation "Texture3D::storage" the
  // second time, std::invalid_argument for a zero size. levels 0: the full
  // mipmap chain.
  void storage(PixelFormat fmt, unsigned w, unsigned h, unsigned d, unsigned levels = 0);
  // Gives the level GL storage (all levels at once with texture storage).
  void allocate(unsigned level);
  // Uploads a whole level, read with the current pixel-store state.
  void image(unsigned level, PixelFormat fmt, DataType type, const void *data);
  void sub_image(unsigned level, int x, int y, int z, unsigned w, unsigned h, unsigned d, PixelFormat fmt,
                 DataType type, const void *data);
  // Fills level 0 from one image file whose rows hold the layers one after
  // the other. dz -1: square layers (as tall as the image is wide); -2: the
  // image height is n * n, giving n layers n rows tall; above 0: dz layers.
  // Other values throw std::invalid_argument, a height that doesn't divide so
  // (or sizes other than the storage's) Kvt::GL::incompatible_data.
  void load_image(const std::string &filename, int dz);
  using Texture::load_image;
  // The image's layers: as deep as the storage when there is one, else square
  // layers, defining the storage.
  void image(const Graphics::Image &img, bool srgb) override;
  // Level 0 from raw bytes in the storage's base format; a string shorter than
  // the level reads under the current pixel store throws
  // Kvt::GL::incompatible_data and uploads nothing.
  void raw_data(const std::string &data);

  unsigned get_width() const { return width; }
  unsigned get_height() const { return height; }
  unsigned get_depth() const { return depth; }
  // The sizes shifted right by the level (the layer count of an array
  // texture stays); unless all reach 0, a 0 counts as 1.
  void get_level_size(unsigned level, unsigned &w, unsigned &h, unsigned &d) const;

  Resource::AsyncLoader *load(IO::Seekable &io, const TextureSettings *settings) override;
  void unload() override {}
  std::uint64_t get_data_size() const override;

protected:
  explicit Texture3D(unsigned target);

  unsigned width = 0;
  unsigned height = 0;
  unsigned depth = 0;

private:
  // Whether the depth halves from level to level, as it does in a volume.
  bool is_volume() const;
  // The levels of a full chain for a storage of that size.
  unsigned get_chain_levels(unsigned w, unsigned h, unsigned d) const;
  // Level 0 from an image whose layers have been checked.
  void upload_image(const Graphics::Image &img);
};

} // namespace GL
} // namespace Kvt

#endif
