#ifndef KVT_GL_OBJECTS_MESH_H
#define KVT_GL_OBJECTS_MESH_H

#include "datafile/objectloader.h"
#include "gl/objects/batch.h"
#include "gl/objects/bufferable.h"
#include "gl/objects/drawtarget.h"
#include "gl/objects/resource.h"
#include "gl/objects/vertexarray.h"
#include "gl/platform/bindable.h"
#include "gl/platform/cullface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace IO {
class Seekable;
}
namespace GL {

class Buffer;

// Drawable geometry: one vertex array and a list of index batches, with an
// optional front-face winding to cull with. Where the GL has buffer objects,
// the vertices live in one vertex buffer and all batches back to back in one
// element buffer, both made at first need (the first batch, an asynchronous
// loader, or use_buffers); with vertex array objects too, the attribute
// layout is recorded once in the mesh's own object. Batches of one type are
// joined, so that a mesh of strips draws with as few calls as possible.
class Mesh : public Bindable<Mesh>, public Resource {
public:
  // The statements of mesh item files: "vertices" (components, then the
  // vertex statements), "batch" (a primitive type, then "indices") and
  // "winding". Batches are checked against the vertex count once the whole
  // file has been read: one that names a vertex the mesh lacks is refused
  // with a data_error and not kept.
  class Loader : public DataFile::ObjectLoader<Mesh> {
  public:
    explicit Loader(Mesh &mesh);

  protected:
    void finish() override;

  private:
    struct Pending {
      Batch batch;
      std::string source;
      unsigned line;
    };
    std::vector<Pending> pending;

    void vertices(const std::vector<VertexComponent> &components);
    void batch(PrimitiveType type);
    void winding(FaceWinding w);
  };

  // Loads a mesh file in four steps: parsing on a loading thread (0), making
  // the updaters that map the buffers on the GL thread (1), copying into the
  // mapped buffers on the loading thread (2), unmapping on the GL thread
  // (3). Constructed and destroyed on the GL thread. While it exists the
  // mesh draws nothing.
  class AsyncLoader : public Resource::AsyncLoader {
  public:
    AsyncLoader(Mesh &mesh, IO::Seekable &io);
    ~AsyncLoader() override;

    bool needs_sync() const override { return phase % 2 == 1; }
    bool process() override;

  private:
    Mesh &mesh;
    IO::Seekable &io;
    std::unique_ptr<Bufferable::AsyncUpdater> vertex_updater;
    std::unique_ptr<Bufferable::AsyncUpdater> index_updater;
    unsigned phase = 0;
  };

  // An empty mesh of VERTEX3 vertices, registered with the manager when one
  // is given.
  explicit Mesh(Manager *manager = nullptr);
  explicit Mesh(const VertexFormat &format, Manager *manager = nullptr);
  ~Mesh() override;

  // Adds a copy of the batch at the end, or joins it onto the last batch
  // when that one takes its type.
  void add_batch(const Batch &batch);
  // True makes the buffers that are missing now (batches already present
  // stay in client memory); false takes vertices and batches back into
  // client memory and deletes the buffers and the vertex array object.
  void use_buffers(bool use);
  // Drops all vertices and batches; format, buffers and winding stay, the
  // buffers emptied and made dynamic for the contents to come.
  void clear();

  unsigned get_n_vertices() const { return vertices.size(); }
  // Vertex i, marked for upload at the next bind or draw.
  float *modify_vertex(unsigned i) { return vertices.modify(i); }
  const VertexArray &get_vertices() const { return vertices; }
  const std::vector<Batch> &get_batches() const { return batches; }
  // Null: no culling.
  void set_winding(const CullFace *w) { winding = w; }
  const CullFace *get_winding() const { return winding; }

  // The GL objects, null or 0 while there are none.
  const Buffer *get_vertex_buffer() const { return vbuf.get(); }
  const Buffer *get_index_buffer() const { return ibuf.get(); }
  unsigned get_vertex_array_id() const { return vao_id; }

  // Makes the mesh's vertices what GL draws from: its vertex array object
  // (recording the layout when needed), or without one its vertex array as
  // generic attributes. Binding the current mesh sends nothing unless its
  // vertices changed.
  void bind() const;
  static void unbind();

  // Draws every batch with the winding bound, from the current mesh's
  // vertex array object when this mesh is current, else from its vertex
  // array as fixed-function client arrays. Kvt::GL::invalid_operation
  // "Mesh::draw" while another mesh is bound.
  void draw() const;
  // Hands the mesh, its winding and each batch to the renderer, which
  // sends GL what changed and draws.
  void draw(DrawTarget &renderer) const;

  int get_load_priority() const override { return 1; }
  Resource::AsyncLoader *load(IO::Seekable &io, const TextureSettings *settings) override;
  std::uint64_t get_data_size() const override;
  // Releases vertices, batches and buffers; a later asynchronous load makes
  // the buffers again.
  void unload() override;

private:
  // What binding and drawing read comes first and the array last, so that
  // a bind touches two cache lines of the mesh: drawing many small meshes
  // finds each one cold.
  std::vector<Batch> batches;
  std::unique_ptr<Buffer> vbuf;
  std::unique_ptr<Buffer> ibuf;
  unsigned vao_id = 0;
  bool defer_buffers;
  mutable bool vao_dirty = true;
  bool disallow_rendering = false;
  const CullFace *winding = nullptr;
  // The generic attributes the vertex array object has enabled, so that a
  // new layout can switch off those it no longer feeds.
  mutable std::uint64_t recorded_attributes = 0;
  VertexArray vertices;

  friend class MeshBuilder;

  void create_buffers();
  void delete_vertex_array();
  void record_layout() const;
  // Uploads changed vertices and records a changed layout into the bound
  // vertex array object.
  void update_bound() const;
};

} // namespace GL
} // namespace Kvt

#endif
