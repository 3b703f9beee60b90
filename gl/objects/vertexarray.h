#ifndef KVT_GL_OBJECTS_VERTEXARRAY_H
#define KVT_GL_OBJECTS_VERTEXARRAY_H

#include "gl/objects/bufferable.h"
#include "gl/objects/vertexformat.h"
#include "gl/platform/bindable.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Kvt {
namespace GL {

// Interleaved float vertices of one format, in main memory alone or as a
// block of a shared buffer (use_buffer), fed to GL as the fixed-function
// client arrays (legacy) or as generic vertex attributes. Each component
// feeds one array slot: position 0, normal 1, colour 2, texture units 0-3
// slots 3-6, everything else (tangent, binormal, generic attributes, texture
// units 4-7) the generic attribute of its number at slot 7 + number. Applying
// an array enables and disables only the slots in which it differs from the
// array applied before it.
class VertexArray : public Bindable<VertexArray>, public Bufferable {
public:
  // The statements of a vertex block in item files; defined with the
  // builders in vertexarraybuilder.h.
  class Loader;

  // One array slot: the component that feeds it (0 for none) and its offset
  // in floats within the vertex.
  struct Array {
    unsigned char component = 0;
    unsigned char offset = 0;
  };

  // Throws Kvt::GL::unsupported_extension when a component needs what the
  // context lacks: GL_ARB_multitexture for texture units 1-3,
  // GL_ARB_vertex_shader for components beyond the fixed-function ones.
  explicit VertexArray(const VertexFormat &format);
  // A copy belongs to no buffer.
  VertexArray(const VertexArray &other);
  VertexArray &operator=(const VertexArray &other);
  // When current, disables its GL arrays first.
  ~VertexArray() override;

  // A new format and no vertices; the buffer chain and dirty flag stay.
  void reset(const VertexFormat &format);
  // No vertices, same format.
  void clear();
  void reserve(unsigned n);
  // A new vertex of zero floats at the end; returns its first float. The
  // pointers of append and modify stay valid until the next append,
  // reserve, reset or clear.
  float *append() {
    float *v = extend();
    for (unsigned i = 0; i < stride; ++i)
      v[i] = 0;
    return v;
  }
  // Vertex i (below size()), marked as changed.
  float *modify(unsigned i);

  unsigned size() const { return stride ? count : 0; }
  const VertexFormat &get_format() const { return format; }
  // Floats per vertex.
  unsigned get_stride() const { return stride; }
  const std::vector<Array> &get_arrays() const { return arrays; }
  const float *get_data() const { return data.data(); }

  // Makes this array current and points GL at its data, in legacy or generic
  // mode. Nothing is sent for the current array when it hasn't changed; when
  // only its vertices changed, they are uploaded (in a buffer) without
  // pointing the arrays again.
  // Kvt::GL::invalid_operation "VertexArray::apply" for an empty format or
  // while a mesh is bound; Kvt::GL::unsupported_extension when legacy mode
  // lacks GL_KVT_legacy_features (for standard components) or generic mode
  // lacks GL_ARB_vertex_shader.
  void apply(bool legacy) const;
  // Disables the current array's GL arrays and forgets it.
  static void unbind();

  unsigned get_data_size() const override { return static_cast<unsigned>(used * sizeof(float)); }
  const void *get_data_pointer() const override { return data.data(); }

private:
  VertexFormat format;
  // Room for the vertices; the first `used` floats hold them. Growing
  // without filling lets the builders write each float once.
  std::vector<float> data;
  std::size_t used = 0;
  // Vertices held, used / stride: kept apart, as builders ask for it with
  // every vertex and a division would cost more than the rest of the step.
  unsigned count = 0;
  unsigned stride = 0;
  std::vector<Array> arrays;
  bool has_standard_components = false;
  // Where GL's arrays were last pointed for this array, and whether the
  // format has changed since: the upload of changed data (dirty) is a
  // matter apart, so that an upload, here or by an asynchronous updater,
  // neither forces nor swallows pointing the arrays again.
  mutable const char *applied_base = nullptr;
  mutable const Buffer *applied_buffer = nullptr;
  mutable bool format_changed = false;

  friend class VertexArrayBuilder;

  void build_arrays();
  // A new vertex at the end whose floats are left as they are, for a writer
  // that fills all of them.
  float *extend() {
    if (data.size() - used < stride)
      data.resize(std::max(2 * data.size(), used + 16 * stride));
    float *v = data.data() + used;
    used += stride;
    ++count;
    if (buffer)
      update_offset();
    dirty = true;
    return v;
  }
};

} // namespace GL
} // namespace Kvt

#endif
