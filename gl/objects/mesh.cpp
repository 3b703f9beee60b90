#include "gl/objects/mesh.h"

#include "datafile/except.h"
#include "datafile/parser.h"
#include "gl/objects/buffer.h"
#include "gl/objects/vertexarraybuilder.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "io/seekable.h"

#include <cstdint>
#include <stdexcept>

namespace Kvt {
namespace GL {

Mesh::Mesh(Manager *m) : Mesh(VERTEX3, m) {}

Mesh::Mesh(const VertexFormat &format, Manager *m)
    : defer_buffers(static_cast<bool>(ARB_vertex_buffer_object)), vertices(format) {
  if (m)
    set_manager(m);
}

Mesh::~Mesh() {
  // The manager's loading thread may be parsing into this mesh: it is taken
  // out of its hands before anything goes.
  if (manager)
    set_manager(nullptr);
  // Unbound first, so that the buffers go while no vertex array object of
  // this mesh holds the element-array binding.
  if (is_recorded())
    unbind();
  batches.clear();
  vertices.use_buffer(nullptr);
  vbuf.reset();
  ibuf.reset();
  delete_vertex_array();
}

void Mesh::create_buffers() {
  defer_buffers = false;
  // A bound vertex array object would keep naming the old element buffer.
  if (is_recorded() && (!vbuf || !ibuf))
    unbind();
  if (!vbuf) {
    vbuf.reset(new Buffer(ARRAY_BUFFER));
    vao_dirty = true;
  }
  if (vertices.get_buffer() != vbuf.get())
    vertices.use_buffer(vbuf.get());
  if (!ibuf) {
    ibuf.reset(new Buffer(ELEMENT_ARRAY_BUFFER));
    vao_dirty = true;
  }
  if (ARB_vertex_array_object && !vao_id) {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    vao_id = id;
    vao_dirty = true;
    recorded_attributes = 0;
  }
}

void Mesh::delete_vertex_array() {
  if (!vao_id)
    return;
  if (is_recorded())
    unbind();
  GLuint id = vao_id;
  glDeleteVertexArrays(1, &id);
  vao_id = 0;
  vao_dirty = true;
  recorded_attributes = 0;
}

void Mesh::add_batch(const Batch &batch) {
  if (defer_buffers)
    create_buffers();
  if (!batches.empty() && batches.back().can_append(batch.get_type())) {
    batches.back().append(batch);
    return;
  }
  if (ibuf && batches.size() == batches.capacity()) {
    // Growing the list copies every batch to new storage, and a copy
    // belongs to no buffer: the chain is taken apart first and laid out
    // again afterwards in list order.
    for (auto i = batches.rbegin(); i != batches.rend(); ++i)
      i->use_buffer(nullptr);
    try {
      batches.push_back(batch);
    } catch (...) {
      Bufferable *prev = nullptr;
      for (Batch &b : batches) {
        b.use_buffer(ibuf.get(), prev);
        prev = &b;
      }
      throw;
    }
    Bufferable *prev = nullptr;
    for (Batch &b : batches) {
      b.use_buffer(ibuf.get(), prev);
      prev = &b;
    }
    return;
  }
  batches.push_back(batch);
  if (ibuf)
    batches.back().use_buffer(ibuf.get(), batches.size() > 1 ? &batches[batches.size() - 2] : nullptr);
}

void Mesh::use_buffers(bool use) {
  defer_buffers = false;
  if (use) {
    create_buffers();
    return;
  }
  if (is_recorded())
    unbind();
  vertices.use_buffer(nullptr);
  for (auto i = batches.rbegin(); i != batches.rend(); ++i)
    i->use_buffer(nullptr);
  vbuf.reset();
  ibuf.reset();
  // Its recorded layout names the buffers just deleted.
  delete_vertex_array();
}

void Mesh::clear() {
  vertices.clear();
  batches.clear();
  // A mesh emptied to be filled again holds changing data (text laid out
  // line after line, a growing dump): its stores are made anew as dynamic,
  // so GL neither stalls on nor warns about the updates to come.
  for (Buffer *b : {vbuf.get(), ibuf.get()})
    if (b && b->get_usage() == STATIC_DRAW) {
      // Without direct state access the store is bound to be made, which
      // another mesh's vertex array object would refuse for its indices.
      if (!ARB_direct_state_access)
        unbind();
      b->set_usage(DYNAMIC_DRAW);
      b->data(b->get_size(), nullptr);
    }
}

void Mesh::update_bound() const {
  if (vertices.is_dirty() && vertices.get_buffer())
    vertices.refresh();
  if (vao_dirty)
    record_layout();
}

void Mesh::record_layout() const {
  if (vbuf)
    vbuf->bind_to(ARRAY_BUFFER);
  else
    Buffer::unbind_from(ARRAY_BUFFER);
  const VertexFormat &format = vertices.get_format();
  const GLsizei stride = static_cast<GLsizei>(format.stride() * 4);
  std::uintptr_t offset = 0;
  std::uint64_t enabled = 0;
  for (unsigned char code : format) {
    const VertexComponent c = static_cast<VertexComponent>(code);
    const unsigned a = get_component_attribute(c);
    const unsigned size = get_component_size(c);
    const void *pointer = reinterpret_cast<const void *>(offset);
    if (c == COLOR4_UBYTE)
      glVertexAttribPointer(a, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer);
    else
      glVertexAttribPointer(a, static_cast<GLint>(size), GL_FLOAT, GL_FALSE, stride, pointer);
    glEnableVertexAttribArray(a);
    enabled |= std::uint64_t(1) << a;
    offset += 4 * size;
  }
  // Attributes of an earlier layout that this one no longer feeds would
  // still read from the buffer.
  for (unsigned a = 0; a < 64; ++a)
    if ((recorded_attributes & ~enabled) >> a & 1)
      glDisableVertexAttribArray(a);
  recorded_attributes = enabled;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibuf ? ibuf->get_id() : 0);
  vao_dirty = false;
  Buffer::unbind_from(ARRAY_BUFFER);
}

void Mesh::bind() const {
  if (vao_id) {
    if (current() == this) {
      // The vertices or their format may have changed since the bind that
      // made it current.
      update_bound();
      return;
    }
    // Vertex arrays refuse to be applied while a mesh is bound, so no stale
    // record of one can be left behind here.
    set_current(this);
    glBindVertexArray(vao_id);
    Buffer::vertex_array_bound(ibuf.get());
    update_bound();
    return;
  }
  unbind();
  vertices.apply(false);
}

void Mesh::unbind() {
  if (!current())
    return;
  set_current(nullptr);
  glBindVertexArray(0);
  Buffer::vertex_array_unbound();
}

void Mesh::draw() const {
  const Mesh *cur = current();
  if (cur && cur != this)
    throw invalid_operation("Mesh::draw");
  if (manager)
    manager->resource_used(*this);
  if (disallow_rendering)
    return;
  if (cur)
    update_bound();
  else
    vertices.apply(true);
  BindRestore<Buffer> bind_elements(ibuf.get(), ELEMENT_ARRAY_BUFFER);
  ScopedBind<CullFace> cull(winding);
  for (const Batch &b : batches)
    b.draw();
}

void Mesh::draw(DrawTarget &renderer) const {
  if (manager)
    manager->resource_used(*this);
  if (disallow_rendering)
    return;
  renderer.set_mesh(this);
  renderer.set_cull_face(winding);
  for (const Batch &b : batches)
    renderer.draw(b);
}

Resource::AsyncLoader *Mesh::load(IO::Seekable &io, const TextureSettings *) { return new AsyncLoader(*this, io); }

std::uint64_t Mesh::get_data_size() const {
  std::uint64_t size = 0;
  if (vbuf)
    size += vbuf->get_size();
  if (ibuf)
    size += ibuf->get_size();
  return size;
}

void Mesh::unload() {
  if (is_recorded())
    unbind();
  vertices.clear();
  vertices.use_buffer(nullptr);
  batches.clear();
  defer_buffers = vbuf || ibuf;
  vbuf.reset();
  ibuf.reset();
  // The object's layout names the deleted buffers; it is recorded again
  // once new ones exist.
  vao_dirty = true;
}

Mesh::Loader::Loader(Mesh &mesh) : DataFile::ObjectLoader<Mesh>(mesh) {
  add("vertices", &Loader::vertices);
  add("batch", &Loader::batch);
  add("winding", &Loader::winding);
}

void Mesh::Loader::vertices(const std::vector<VertexComponent> &components) {
  if (components.empty())
    throw std::invalid_argument("No vertex components");
  VertexFormat format;
  for (VertexComponent c : components)
    format = (format, c);
  obj.vertices.reset(format);
  obj.vao_dirty = true;
  VertexArray::Loader sub(obj.vertices);
  load_sub(sub);
}

void Mesh::Loader::batch(PrimitiveType type) {
  Pending p{Batch(type), std::string(), 0};
  Batch::Loader sub(p.batch);
  load_sub(sub);
  // A direct load runs without a statement at hand.
  try {
    const DataFile::Statement &st = get_statement();
    p.source = st.source;
    p.line = st.line;
  } catch (const std::logic_error &) {
  }
  pending.push_back(std::move(p));
}

void Mesh::Loader::winding(FaceWinding w) {
  if (w == CLOCKWISE)
    obj.winding = &CullFace::clockwise();
  else if (w == COUNTERCLOCKWISE)
    obj.winding = &CullFace::counterclockwise();
}

void Mesh::Loader::finish() {
  // The vertices may come after the batches, so indices are checked only
  // now; a batch naming a vertex that isn't there would have draws read
  // past the array.
  std::vector<Pending> list;
  list.swap(pending);
  const unsigned n = obj.get_n_vertices();
  const Pending *bad = nullptr;
  for (const Pending &p : list) {
    if (p.batch.size() && p.batch.get_max_index() >= n) {
      if (!bad)
        bad = &p;
      continue;
    }
    obj.add_batch(p.batch);
  }
  if (bad)
    throw DataFile::data_error(bad->source.empty() ? "mesh" : bad->source, bad->line,
                               "Mesh: batch index " + std::to_string(bad->batch.get_max_index()) +
                                   " is past the vertex count " + std::to_string(n));
}

Mesh::AsyncLoader::AsyncLoader(Mesh &m, IO::Seekable &i) : mesh(m), io(i) {
  // Asked here, on the GL thread, so that the loading thread finds the
  // answers kept: joining batches depends on restart, and vertex formats
  // check the features their components need.
  Batch::is_restart_available();
  static_cast<void>(static_cast<bool>(ARB_multitexture));
  static_cast<void>(static_cast<bool>(ARB_vertex_shader));
  if (mesh.defer_buffers)
    mesh.create_buffers();
  mesh.disallow_rendering = true;
}

Mesh::AsyncLoader::~AsyncLoader() {
  vertex_updater.reset();
  index_updater.reset();
  mesh.disallow_rendering = false;
}

bool Mesh::AsyncLoader::process() {
  switch (phase) {
  case 0: {
    DataFile::Parser parser(io, "async");
    Mesh::Loader loader(mesh);
    loader.load(parser);
    if (!mesh.vbuf && !mesh.ibuf) {
      phase = 4;
      return true;
    }
    phase = 1;
    return false;
  }
  case 1:
    vertex_updater.reset(mesh.vertices.create_async_updater());
    if (!mesh.batches.empty())
      index_updater.reset(mesh.batches.front().create_async_updater());
    phase = 2;
    return false;
  case 2:
    if (vertex_updater)
      vertex_updater->upload_data();
    if (index_updater)
      index_updater->upload_data();
    phase = 3;
    return false;
  case 3:
    vertex_updater.reset();
    index_updater.reset();
    phase = 4;
    return true;
  default:
    return true;
  }
}

} // namespace GL
} // namespace Kvt
