// Meshes through the resource manager and its loading thread: mesh files in
// the text and binary forms load on first use while nothing is drawn, then
// draw what a direct load draws; unloading by age gives the buffers back and
// the next use loads again.

#include "datafile/directorysource.h"
#include "fs/path.h"
#include "gl/objects/mesh.h"
#include "gl/resources/resourcemanager.h"
#include "gl/resources/resources.h"

#include "tests/common/scratchfiles.h"
#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Kvt::GL;
using KvtTest::in_context;

namespace {

const char *const QUAD = R"(
vertices VERTEX2 COLOR4_UBYTE {
  color3 0 0 1;
  vertex2 0 -1; vertex2 1 -1; vertex2 0 1; vertex2 1 1;
};
batch TRIANGLE_STRIP { indices 0 1 2 3; };
)";

// Frames until the mesh is loaded: used (so that it is queued), the thread
// given time, then ticked. False after a deadline.
bool load_by_use(ResourceManager &manager, Mesh &mesh) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!mesh.is_loaded()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    KvtTest::clear_window();
    mesh.draw();
    // Nothing is drawn while loading.
    if (KvtTest::pixel_at(KvtTest::read_image(), 48, 32) != "0 0 0")
      return false;
    if (!manager.wait_for_loading_thread(Kvt::Time::msec * 10000))
      return false;
    manager.tick();
  }
  return true;
}

TEST(MeshResourceManager, LoadsOnUseThroughTheThreadAndAgainAfterUnloading) {
  const std::string r = in_context("", [] {
    std::string failures;
    KvtTest::TempDir dir("kvt-mesh");
    KvtTest::write_file(dir.file("quad.mesh"), QUAD);
    KvtTest::write_file(dir.file("quad.mdx"), KvtTest::to_binary(QUAD));
    Kvt::DataFile::DirectorySource source;
    source.add_directory(Kvt::FS::Path(dir.path));
    Resources collection;
    collection.add_source(source);

    ResourceManager manager;
    manager.set_max_retain_frames(3);
    for (const char *name : {"quad.mesh", "quad.mdx"}) {
      Mesh mesh(&manager);
      manager.set_resource_location(mesh, collection, name);
      MESH_CHECK(failures, !mesh.is_loaded());
      MESH_CHECK(failures, load_by_use(manager, mesh));
      MESH_CHECK(failures, mesh.get_n_vertices() == 4 && mesh.get_batches().size() == 1);
      KvtTest::clear_window();
      mesh.draw();
      std::vector<unsigned char> image = KvtTest::read_image();
      MESH_CHECK(failures, KvtTest::pixel_at(image, 48, 32) == "0 0 255");
      MESH_CHECK(failures, KvtTest::pixel_at(image, 16, 32) == "0 0 0");
      MESH_CHECK(failures, mesh.get_data_size() == 4 * 3 * 4 + 4);
      MESH_CHECK(failures, manager.get_total_data_size() == mesh.get_data_size());

      // Unused for longer than the manager keeps it: unloaded.
      for (unsigned frame = 0; frame < 6 && mesh.is_loaded(); ++frame)
        manager.tick();
      MESH_CHECK(failures, !mesh.is_loaded());
      MESH_CHECK(failures, mesh.get_n_vertices() == 0 && mesh.get_data_size() == 0);
      MESH_CHECK(failures, mesh.get_vertex_buffer() == nullptr);

      // Used again: loaded again, with new buffers recorded in the vertex
      // array object when bound.
      MESH_CHECK(failures, load_by_use(manager, mesh));
      MESH_CHECK(failures, mesh.get_vertex_buffer() != nullptr);
      GLuint program = KvtTest::colour_program();
      glUseProgram(program);
      KvtTest::clear_window();
      mesh.bind();
      mesh.draw();
      Mesh::unbind();
      glUseProgram(0);
      Kvt::GL::glDeleteProgram(program);
      MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 48, 32) == "0 0 255");
    }
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshResourceManager, MeshesLeaveWhileTheThreadLoadsThem) {
  const std::string r = in_context("", [] {
    std::string failures;
    KvtTest::TempDir dir("kvt-mesh");
    // Large enough that parsing is still going on when the mesh goes.
    std::string text = "vertices VERTEX3 {";
    for (unsigned i = 0; i < 20000; ++i)
      text += " vertex3 0.5 0.25 " + std::to_string(i) + ";";
    text += " };\nbatch POINTS { indices 0 1 2; };\n";
    KvtTest::write_file(dir.file("big.mesh"), text);
    Kvt::DataFile::DirectorySource source;
    source.add_directory(Kvt::FS::Path(dir.path));
    Resources collection;
    collection.add_source(source);
    ResourceManager manager;
    for (unsigned round = 0; round < 8; ++round) {
      std::unique_ptr<Mesh> mesh(new Mesh(&manager));
      manager.set_resource_location(*mesh, collection, "big.mesh");
      mesh->draw();
      manager.tick();
      // Gone at some point of its loading.
      for (unsigned k = 0; k < round % 4; ++k)
        manager.tick();
      mesh.reset();
    }
    MESH_CHECK(failures, manager.wait_for_loading_thread(Kvt::Time::msec * 10000));
    manager.tick();
    MESH_CHECK(failures, manager.get_total_data_size() == 0);
    return failures;
  });
  EXPECT_EQ(r, "");
}

} // namespace
