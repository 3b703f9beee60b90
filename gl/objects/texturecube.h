#ifndef KVT_GL_OBJECTS_TEXTURECUBE_H
#define KVT_GL_OBJECTS_TEXTURECUBE_H

#include "core/linal/vector.h"
#include "gl/objects/texture.h"
#include "graphics/image.h"

namespace Kvt {
class LexicalConverter;
namespace GL {

// The faces of a cube texture, as GL's face targets.
enum TextureCubeFace : unsigned {
  POSITIVE_X = 0x8515,
  NEGATIVE_X = 0x8516,
  POSITIVE_Y = 0x8517,
  NEGATIVE_Y = 0x8518,
  POSITIVE_Z = 0x8519,
  NEGATIVE_Z = 0x851A
};

// Text form: the six names above, exactly.
void operator<<(LexicalConverter &conv, TextureCubeFace face);
void operator>>(const LexicalConverter &conv, TextureCubeFace &face);

// Six square faces: storage defined once, uploads per face, one image strip
// cut into the six faces, and the geometry that environment maps use to aim
// at a face and to find the direction of a texel.
class TextureCube : public Texture {
public:
  using Vector3 = LinAl::Vector<float, 3>;

  // ".texcb" items: the common texture keywords, "storage", and per-face
  // "raw_data", "image_data" and "external_image".
  class Loader : public DataFile::DerivedObjectLoader<TextureCube, Texture::Loader> {
  public:
    explicit Loader(TextureCube &t);
    Loader(TextureCube &t, DataFile::Collection &c);

  private:
    void init();
    void storage(PixelFormat fmt, unsigned size);
    void raw_data(TextureCubeFace face, const std::string &data);
    void image_data(TextureCubeFace face, const std::string &data);
    void external_image(TextureCubeFace face, const std::string &name);
  };

  // Requires GL_ARB_texture_cube_map.
  TextureCube();

  // Once per texture: Kvt::GL::invalid_operation "TextureCube::storage" the
  // second time, std::invalid_argument for size 0. levels 0: the full chain.
  void storage(PixelFormat fmt, unsigned size, unsigned levels = 0);
  // Gives the level of all six faces GL storage.
  void allocate(unsigned level);
  void image(TextureCubeFace face, unsigned level, PixelFormat fmt, DataType type, const void *data);
  // Level 0 of one face from a square image; defines the storage (the full
  // chain) when there is none.
  void image(TextureCubeFace face, const Graphics::Image &img, bool srgb);
  void sub_image(TextureCubeFace face, unsigned level, int x, int y, unsigned w, unsigned h, PixelFormat fmt,
                 DataType type, const void *data);
  // A vertical strip of six square faces, in the order of enumerate_faces.
  void image(const Graphics::Image &img, bool srgb) override;
  // Level 0 of a face from raw bytes in the storage's base format; a short
  // string throws Kvt::GL::incompatible_data and uploads nothing.
  void raw_data(TextureCubeFace face, const std::string &data);

  unsigned get_size() const { return size; }
  // The face edge at a level; 0 past the chain.
  unsigned get_level_size(unsigned level) const { return level < 32 ? size >> level : 0; }

  // Position 0 to 5 in the order POSITIVE_X, NEGATIVE_X, ..., NEGATIVE_Z.
  static TextureCubeFace enumerate_faces(unsigned index);
  static unsigned get_face_index(TextureCubeFace face);
  // The direction at the face's centre, and the directions in which s and t
  // grow on it.
  static const Vector3 &get_face_direction(TextureCubeFace face);
  static const Vector3 &get_s_direction(TextureCubeFace face);
  static const Vector3 &get_t_direction(TextureCubeFace face);
  // The direction that samples texel (u, v) of the face, not normalised.
  Vector3 get_texel_direction(TextureCubeFace face, unsigned u, unsigned v) const;

  Resource::AsyncLoader *load(IO::Seekable &io, const TextureSettings *settings) override;
  void unload() override {}
  std::uint64_t get_data_size() const override;

private:
  unsigned size = 0;
  // Faces that have had level 0 uploaded: GL generates mipmaps only for a
  // cube whose six faces are all defined.
  unsigned filled_faces = 0;

  void after_upload(TextureCubeFace face, unsigned level);
};

} // namespace GL
} // namespace Kvt

#endif
