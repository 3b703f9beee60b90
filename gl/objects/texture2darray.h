#ifndef KVT_GL_OBJECTS_TEXTURE2DARRAY_H
#define KVT_GL_OBJECTS_TEXTURE2DARRAY_H

#include "gl/objects/texture3d.h"

namespace Kvt {
namespace GL {

// A stack of two-dimensional layers: a Texture3D whose depth is the layer
// count, which mipmap levels leave whole.
class Texture2DArray : public Texture3D {
public:
  // ".tex2da" items: the volume keywords, and "external_image" with a layer
  // number to fill one layer from a file of the collection.
  class Loader : public DataFile::DerivedObjectLoader<Texture2DArray, Texture3D::Loader> {
  public:
    explicit Loader(Texture2DArray &t);
    Loader(Texture2DArray &t, DataFile::Collection &c);

  private:
    void init();
    void external_image(unsigned layer, const std::string &name);
  };

  // Requires GL_EXT_texture_array.
  Texture2DArray();

  // One layer of a level, read with the current pixel-store state.
  void layer_image(unsigned level, unsigned z, PixelFormat fmt, DataType type, const void *data);
  // One layer from an image of the texture's width and height; without
  // storage Kvt::GL::invalid_operation, another size
  // Kvt::GL::incompatible_data.
  void layer_image(unsigned level, unsigned z, const Graphics::Image &img);
};

} // namespace GL
} // namespace Kvt

#endif
