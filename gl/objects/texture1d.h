#ifndef KVT_GL_OBJECTS_TEXTURE1D_H
#define KVT_GL_OBJECTS_TEXTURE1D_H

#include "gl/objects/texture.h"

namespace Kvt {
namespace GL {

// A one-dimensional texture, for lookup curves: the two-dimensional rules
// with the height left out. Never managed or unloaded.
class Texture1D : public Texture {
public:
  // ".tex1d" items: the common texture keywords, "storage" and "raw_data".
  class Loader : public DataFile::DerivedObjectLoader<Texture1D, Texture::Loader> {
  public:
    explicit Loader(Texture1D &t);
    Loader(Texture1D &t, DataFile::Collection &c);

  private:
    void init();
    void storage(PixelFormat fmt, unsigned w);
    void raw_data(const std::string &data);
  };

  // Requires GL_KVT_texture1D.
  Texture1D();

  void storage(PixelFormat fmt, unsigned w, unsigned levels = 0);
  void allocate(unsigned level);
  void image(unsigned level, PixelFormat fmt, DataType type, const void *data);
  void sub_image(unsigned level, int x, unsigned w, PixelFormat fmt, DataType type, const void *data);
  // An image of one row; another height, or another width than the storage,
  // throws Kvt::GL::incompatible_data "Texture1D::image".
  void image(const Graphics::Image &img, bool srgb) override;
  // Level 0 from raw bytes; a short string throws Kvt::GL::incompatible_data.
  void raw_data(const std::string &data);

  unsigned get_width() const { return width; }
  unsigned get_n_levels() const;
  unsigned get_level_size(unsigned level) const { return level < 32 ? width >> level : 0; }

  Resource::AsyncLoader *load(IO::Seekable &, const TextureSettings *) override { return nullptr; }
  void unload() override {}
  std::uint64_t get_data_size() const override;

private:
  unsigned width = 0;

};

} // namespace GL
} // namespace Kvt

#endif
