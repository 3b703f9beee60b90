#ifndef KVT_GL_OBJECTS_TEXTURE2D_H
#define KVT_GL_OBJECTS_TEXTURE2D_H

#include "gl/objects/buffer.h"
#include "gl/objects/texture.h"
#include "graphics/image.h"

namespace Kvt {
namespace GL {

// A two-dimensional texture: storage defined once (format, size, levels),
// GL storage allocated level by level as uploads need it, uploads of whole
// levels, rectangles and decoded images. A managed one is loaded by its
// resource manager through an AsyncLoader, and can be unloaded and loaded
// again.
class Texture2D : public Texture {
public:
  // ".tex2d" items: the common texture keywords, "storage" and "raw_data".
  class Loader : public DataFile::DerivedObjectLoader<Texture2D, Texture::Loader> {
  public:
    explicit Loader(Texture2D &t);
    Loader(Texture2D &t, DataFile::Collection &c);

  private:
    void init();
    void storage(PixelFormat fmt, unsigned w, unsigned h);
    void raw_data(const std::string &data);
  };

  // Decodes the image away from the GL thread (steps 0 and 2) and uploads it
  // through a pixel-unpack buffer (steps 1 and 3, on the GL thread).
  class AsyncLoader : public Resource::AsyncLoader {
  public:
    AsyncLoader(Texture2D &t, IO::Seekable &io);
    ~AsyncLoader() override;

    void set_srgb_conversion(bool s) { srgb = s; }
    bool needs_sync() const override { return phase % 2 == 1; }
    bool process() override;

  private:
    Texture2D &texture;
    IO::Seekable &io;
    bool srgb = false;
    Buffer pixel_buffer;
    void *mapped = nullptr;
    Graphics::Image decoded;
    unsigned n_bytes = 0;
    unsigned phase = 0;
  };

  // With a manager no GL name exists until the texture is loaded.
  explicit Texture2D(Manager *m = nullptr);
  ~Texture2D() override;

  // Once per texture: Kvt::GL::invalid_operation "Texture2D::storage" the
  // second time, std::invalid_argument for a zero size. levels 0: the full
  // mipmap chain.
  void storage(PixelFormat fmt, unsigned w, unsigned h, unsigned levels = 0);
  // Gives the level GL storage (all levels at once with texture storage).
  void allocate(unsigned level);
  // Uploads a whole level, read with the current pixel-store state.
  void image(unsigned level, PixelFormat fmt, DataType type, const void *data);
  void sub_image(unsigned level, int x, int y, unsigned w, unsigned h, PixelFormat fmt, DataType type,
                 const void *data);
  // Defines storage from the image when there is none (the full chain when the
  // minification filter is mipmapped, else one level); an image of another
  // size than the storage throws Kvt::GL::incompatible_data.
  void image(const Graphics::Image &img, bool srgb) override;
  // from_buffer: the pixels come from offset 0 of the bound pixel-unpack
  // buffer instead of the image.
  void image(const Graphics::Image &img, bool srgb, bool from_buffer);
  // Level 0 from raw bytes in the storage's base format; a string shorter than
  // the level reads under the current pixel store throws
  // Kvt::GL::incompatible_data and uploads nothing.
  void raw_data(const std::string &data);

  unsigned get_width() const { return width; }
  unsigned get_height() const { return height; }
  // The full chain for the storage size; 0 without storage.
  unsigned get_n_levels() const;
  // The sizes shifted right by the level; a side that reaches 0 while the
  // other does not counts as 1.
  static void get_level_size(unsigned level, unsigned &w, unsigned &h);

  Resource::AsyncLoader *load(IO::Seekable &io, const TextureSettings *settings) override;
  // Deletes the GL name and leaves every unit; storage and parameters stay,
  // and the first bind after a reload sends every parameter.
  void unload() override;
  std::uint64_t get_data_size() const override;

private:
  unsigned width = 0;
  unsigned height = 0;

};

} // namespace GL
} // namespace Kvt

#endif
