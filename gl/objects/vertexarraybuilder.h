#ifndef KVT_GL_OBJECTS_VERTEXARRAYBUILDER_H
#define KVT_GL_OBJECTS_VERTEXARRAYBUILDER_H

#include "datafile/loader.h"
#include "gl/objects/vertexarray.h"
#include "gl/objects/vertexbuilder.h"

namespace Kvt {
namespace GL {

// A vertex builder that appends each finished vertex to a vertex array in
// the array's format. Components the builder has no value for are written
// as zeros; texture units 4-7 and any other component beyond position,
// normal, colour and units 0-3 take the generic attribute of their number.
class VertexArrayBuilder : public VertexBuilder {
public:
  explicit VertexArrayBuilder(VertexArray &array);
  VertexArrayBuilder(const VertexArrayBuilder &other);
  VertexArrayBuilder &operator=(const VertexArrayBuilder &) = delete;

protected:
  // Writes the current values of another builder, which outlives this one,
  // instead of its own.
  VertexArrayBuilder(VertexArray &array, const VertexBuilder &values);

  void emit_vertex(const Vector4 &position) override;

  VertexArray &array;

private:
  // Where each component of the array's format takes its floats from,
  // worked out again only when the format changes: most vertices of a mesh
  // share one format. Every source holds four floats.
  struct Step {
    const float *source;
    unsigned size;
  };
  // Everything a vertex reads comes first, so that it shares as few cache
  // lines as it can: immediate drawing runs the driver between primitives,
  // which pushes these out of the nearest cache every time.
  // The position being emitted, as a source like the others.
  Vector4 cur_position;
  // The builder whose current values the vertices take: this one, or the
  // one given at construction.
  const VertexBuilder *values = this;
  VertexFormat planned_format;
  bool planned = false;
  // A colour as four bytes needs the slow road.
  bool has_ubyte_color = false;
  unsigned step_count = 0;
  // The leading steps that have room for four floats before the vertex
  // ends.
  unsigned wide_steps = 0;
  Step steps[VertexFormat::MAX_COMPONENTS];

  void plan();
};

// The vertex statements of item files, each the builder operation of the
// same meaning: "vertex2".."vertex4", "normal3", "texcoord1".."texcoord4",
// "multitexcoord1".."multitexcoord4" (unit first), "color3", "color4",
// "attrib1".."attrib4" (index first), "tangent3", "binormal3". Values persist
// from statement to statement; the transform stays the identity.
class VertexArray::Loader : public DataFile::Loader, public VertexArrayBuilder {
public:
  explicit Loader(VertexArray &array);

private:
  void vertex2(float x, float y) { vertex(x, y); }
  void vertex3(float x, float y, float z) { vertex(x, y, z); }
  void vertex4(float x, float y, float z, float w) { vertex(x, y, z, w); }
  void normal3(float x, float y, float z) { normal(x, y, z); }
  void texcoord1(float s) { texcoord(s); }
  void texcoord2(float s, float t) { texcoord(s, t); }
  void texcoord3(float s, float t, float r) { texcoord(s, t, r); }
  void texcoord4(float s, float t, float r, float q) { texcoord(s, t, r, q); }
  void multitexcoord1(unsigned unit, float s) { multitexcoord(unit, s); }
  void multitexcoord2(unsigned unit, float s, float t) { multitexcoord(unit, s, t); }
  void multitexcoord3(unsigned unit, float s, float t, float r) { multitexcoord(unit, s, t, r); }
  void multitexcoord4(unsigned unit, float s, float t, float r, float q) { multitexcoord(unit, s, t, r, q); }
  void color3(float r, float g, float b) { color(r, g, b); }
  void color4(float r, float g, float b, float a) { color(r, g, b, a); }
  void attrib1(unsigned index, float x) { attrib(index, x); }
  void attrib2(unsigned index, float x, float y) { attrib(index, x, y); }
  void attrib3(unsigned index, float x, float y, float z) { attrib(index, x, y, z); }
  void attrib4(unsigned index, float x, float y, float z, float w) { attrib(index, x, y, z, w); }
  void tangent3(float x, float y, float z) { tangent(x, y, z); }
  void binormal3(float x, float y, float z) { binormal(x, y, z); }
};

} // namespace GL
} // namespace Kvt

#endif
