// Meshes loaded from item files (text and binary forms), drawn through
// client arrays and through their vertex array object, checked by pixel
// readback and by the GL calls they make; the asynchronous loader stepped
// as a resource manager would.

#include "gl/objects/buffer.h"
#include "gl/objects/mesh.h"
#include "gl/objects/meshbuilder.h"
#include "gl/platform/cullface.h"
#include "gl/platform/except.h"
#include "gl/resources/resourcemanager.h"
#include "io/memory.h"

#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace Kvt::GL;
using KvtTest::has;
using KvtTest::in_context;
using KvtTest::load_input;
using KvtTest::to_binary;

namespace {

// A triangle on the left and a quad on the right, each its own strip. The
// first strip has an odd length, so that a joint without restart needs the
// extra index that keeps the winding; culling shows a wrong one.
const char *const STRIPS = R"(
winding COUNTERCLOCKWISE;
vertices NORMAL3 VERTEX3 {
  normal3 0 0 1;
  vertex3 -1 -1 0; vertex3 -0.2 -1 0; vertex3 -1 1 0;
  vertex3 0 -1 0; vertex3 1 -1 0; vertex3 0 1 0; vertex3 1 1 0;
};
batch TRIANGLE_STRIP { indices 0 1 2; };
batch TRIANGLE_STRIP { indices 3 4 5 6; };
)";

// Two line strips that share vertex 0. With primitive restart they join into a single batch
// (checked at the end of the next test). Without restart they must stay two batches, or the strips
// would be drawn as one connected line.
const char *const LINES = R"(
vertices VERTEX2 {
  vertex2 -1 -1; vertex2 1 1; vertex2 -1 1; vertex2 1 -1;
};
batch LINE_STRIP { indices 0 1; };
batch LINE_STRIP { indices 2 3 0; };
)";

// Statements are applied to the mesh that is passed in, not to a fresh one. Loading twice into one
// mesh therefore builds on the first load, which the refusal and format tests below rely on. The
// result is the data_error text, or "" when the load succeeds.
std::string load_text(Mesh &mesh, const std::string &text) {
  Mesh::Loader loader(mesh);
  return load_input(loader, text);
}

// Loads the strips file in the given form and draws it with culling on.
std::string draw_strips(bool binary) {
  // Each failed MESH_CHECK appends to this text. A non-empty result then can't be mistaken for the
  // image bytes returned at the end.
  std::string failures;
  Mesh mesh;
  // The binary form is produced by converting the same text, so both forms must give the same
  // mesh.
  const std::string err = load_text(mesh, binary ? to_binary(STRIPS) : std::string(STRIPS));
  MESH_CHECK(failures, err.empty());
  MESH_CHECK(failures, mesh.get_n_vertices() == 7);
  // The two TRIANGLE_STRIP statements end up as one batch, both when restart is available and when
  // it isn't.
  MESH_CHECK(failures, mesh.get_batches().size() == 1);
  // The winding is compared by address against the shared CullFace object, not by value.
  MESH_CHECK(failures, mesh.get_winding() == &CullFace::counterclockwise());
  MESH_CHECK(failures, mesh.get_vertices().get_format() == (NORMAL3, VERTEX3));
  KvtTest::clear_window();
  mesh.draw();
  std::vector<unsigned char> image = KvtTest::read_image();
  // Left triangle, gap, right quad.
  MESH_CHECK(failures, KvtTest::pixel_at(image, 2, 2) == "255 255 255");
  // With a 64-pixel window, x 28 is just left of the centre. At mid-height that lies between the
  // triangle's slanted edge (x -0.6) and the quad's left side (x 0), so it must stay black.
  MESH_CHECK(failures, KvtTest::pixel_at(image, 28, 32) == "0 0 0");
  // Pixels at x 48, above and below mid-height, fall in different triangles of the quad. A joint
  // that broke the winding would leave one of them culled.
  MESH_CHECK(failures, KvtTest::pixel_at(image, 48, 48) == "255 255 255");
  MESH_CHECK(failures, KvtTest::pixel_at(image, 48, 16) == "255 255 255");
  // Culling is switched off after the draw, so that later drawing in this context isn't culled.
  glDisable(GL_CULL_FACE);
  // On failure the failure text is returned. It can't match the image size the caller asserts
  // first.
  if (!failures.empty())
    return failures;
  // Otherwise the raw RGBA bytes are returned, so images from separate contexts can be compared
  // byte for byte.
  return std::string(image.begin(), image.end());
}

TEST(MeshLoader, StripsJoinIntoOneBatchThatDrawsAlikeWithAndWithoutRestart) {
  const std::string with_restart = in_context("", [] { return draw_strips(false); });
  const std::string without = in_context(KvtTest::NO_RESTART, [] { return draw_strips(false); });
  const std::string binary = in_context("", [] { return draw_strips(true); });
  // 64 × 64 pixels × 4 bytes = 16384. Any failure text from draw_strips fails here first.
  ASSERT_EQ(with_restart.size(), 64u * 64u * 4u) << with_restart;
  // Only the first 400 bytes are printed, because a mismatch would otherwise dump the whole image.
  EXPECT_TRUE(with_restart == without) << without.substr(0, 400);
  EXPECT_TRUE(with_restart == binary) << binary.substr(0, 400);
}

TEST(MeshLoader, LineStripsStayApartWithoutRestartBackToBackInTheElementBuffer) {
  const std::string r = in_context(KvtTest::NO_RESTART, [] {
    std::string failures;
    for (bool binary : {false, true}) {
      Mesh mesh;
      const std::string err = load_text(mesh, binary ? to_binary(LINES) : std::string(LINES));
      MESH_CHECK(failures, err.empty());
      const std::vector<Batch> &b = mesh.get_batches();
      MESH_CHECK(failures, b.size() == 2);
      // Without exactly two batches, b[1] below would index past the vector, so the rest of this
      // round is skipped.
      if (b.size() != 2)
        continue;
      // Both batches share the mesh's one element buffer.
      MESH_CHECK(failures, b[0].get_buffer() == mesh.get_index_buffer());
      MESH_CHECK(failures, b[1].get_buffer() == mesh.get_index_buffer());
      MESH_CHECK(failures, b[0].get_offset() == 0);
      // The second batch starts exactly where the first one's indices end. This is what "back to
      // back" means here.
      MESH_CHECK(failures, b[1].get_offset() == b[0].get_data_size());
      // The batches are linked in load order.
      MESH_CHECK(failures, b[0].get_next() == &b[1]);
      MESH_CHECK(failures, mesh.get_vertices().get_buffer() == mesh.get_vertex_buffer());
      KvtTest::clear_window();
      mesh.draw();
      std::vector<unsigned char> image = KvtTest::read_image();
      // Both diagonals: one from each batch.
      MESH_CHECK(failures, KvtTest::pixel_at(image, 16, 16) == "255 255 255");
      MESH_CHECK(failures, KvtTest::pixel_at(image, 16, 47) == "255 255 255");
    }
    return failures;
  });
  EXPECT_EQ(r, "");
  // In a context with restart, the same file yields a single joined batch.
  const std::string joined = in_context("", [] {
    Mesh mesh;
    load_text(mesh, LINES);
    return std::to_string(mesh.get_batches().size());
  });
  EXPECT_EQ(joined, "1");
}

TEST(MeshLoader, RefusedStatementsLeaveTheMeshAsItWas) {
  const std::string r = in_context("", [] {
    std::string failures;
    // Sixteen generic components are more than VertexFormat's comma operator accepts, so the
    // statement is refused there.
    std::string sixteen = "vertices";
    for (unsigned i = 0; i < 16; ++i)
      sixteen += " ATTRIB1_" + std::to_string(i);
    sixteen += ";";
    // Each case pairs a bad statement with a fragment that its error text must contain.
    const std::pair<std::string, std::string> cases[] = {
        {"vertices;", "No vertex components"},
        {sixteen, "VertexFormat::operator,"},
        {"vertices NORMAL3 VERTEX9;", "conversion of 'VERTEX9' to VertexComponent"},
        {"winding SIDEWAYS;", "conversion of 'SIDEWAYS' to FaceWinding"},
        {"batch TRIANGLE_BLOB { indices 0 1 2; };", "conversion of 'TRIANGLE_BLOB' to PrimitiveType"},
    };
    for (const auto &c : cases) {
      for (bool binary : {false, true}) {
        Mesh mesh;
        // A valid mesh is loaded first: three VERTEX2 vertices, one batch and CLOCKWISE winding.
        // After the bad statement, all four of these must still hold.
        load_text(mesh, "winding CLOCKWISE; vertices VERTEX2 { vertex2 0 0; vertex2 1 0; vertex2 0 1; };"
                        "batch TRIANGLES { indices 0 1 2; };");
        const std::string err = load_text(mesh, binary ? to_binary(c.first) : c.first);
        // has() is a substring test. On a miss, both the statement and the text actually received
        // are recorded.
        if (!has(err, c.second))
          failures += "'" + c.first + "' gave '" + err + "'\n";
        MESH_CHECK(failures, mesh.get_n_vertices() == 3);
        MESH_CHECK(failures, mesh.get_vertices().get_format() == VERTEX2);
        MESH_CHECK(failures, mesh.get_batches().size() == 1);
        MESH_CHECK(failures, mesh.get_winding() == &CullFace::clockwise());
      }
    }
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshLoader, BatchIndicesPastTheVerticesAreRefusedOnceTheFileIsRead) {
  const std::string r = in_context("", [] {
    std::string failures;
    // The batch comes before the vertices: it is judged at the end.
    const std::string text = "batch TRIANGLES { indices 0 1 2; };\n"
                             "batch LINES { indices 0 3; };\n"
                             "vertices VERTEX2 { vertex2 0 0; vertex2 1 0; vertex2 0 1; };\n";
    for (bool binary : {false, true}) {
      Mesh mesh;
      const std::string err = load_text(mesh, binary ? to_binary(text) : text);
      // The LINES batch uses index 3, while only three vertices (0 to 2) exist. This can only be
      // judged after the vertices statement at the end of the file.
      MESH_CHECK(failures, has(err, "Mesh: batch index 3 is past the vertex count 3"));
      if (!binary)
        MESH_CHECK(failures, has(err, "t:2"));
      // Only the offending batch is dropped. The valid TRIANGLES batch before it is kept.
      MESH_CHECK(failures, mesh.get_batches().size() == 1);
      if (mesh.get_batches().size() == 1)
        MESH_CHECK(failures, mesh.get_batches()[0].get_type() == TRIANGLES);
      // What is kept draws without reading past the array.
      mesh.draw();
    }
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshLoader, RepeatedVerticesReplaceAndBatchesAdd) {
  const std::string r = in_context("", [] {
    std::string failures;
    Mesh mesh;
    const std::string err = load_text(mesh, "vertices VERTEX2 { vertex2 0 0; vertex2 1 0; };"
                                            "batch POINTS { indices 0; };"
                                            "vertices VERTEX3 COLOR4_UBYTE { vertex3 0 0 0; vertex3 1 0 0; vertex3 0 1 0; };"
                                            "batch TRIANGLES { indices 0 1 2; };"
                                            "winding COUNTERCLOCKWISE;");
    MESH_CHECK(failures, err.empty());
    // The second vertices statement replaced the first: now there are three vertices in the new
    // format. The batches accumulated to two, and the POINTS batch's index 0 is still in range.
    MESH_CHECK(failures, mesh.get_n_vertices() == 3);
    MESH_CHECK(failures, mesh.get_vertices().get_format() == (VERTEX3, COLOR4_UBYTE));
    MESH_CHECK(failures, mesh.get_batches().size() == 2);
    // The error text is appended so that an unexpected load failure shows in the assertion.
    return failures + err;
  });
  EXPECT_EQ(r, "");
}

// Two triangles covering the left half, red, for drawing both ways.
void build_left_half(Mesh &mesh) {
  // The colour is set before begin, so every vertex of the two triangles carries red.
  MeshBuilder b(mesh);
  b.color(1, 0, 0);
  b.begin(TRIANGLES);
  b.vertex(-1, -1);
  b.vertex(0, -1);
  b.vertex(0, 1);
  b.vertex(-1, -1);
  b.vertex(0, 1);
  b.vertex(-1, 1);
  b.end();
}

TEST(MeshDraw, ClientArraysAndVertexArrayObjectGiveTheSamePixels) {
  const std::string r = in_context("", [] {
    std::string failures;
    Mesh mesh((VERTEX3, COLOR4_UBYTE));
    build_left_half(mesh);
    // Building the mesh with a batch has already created its vertex array object.
    MESH_CHECK(failures, mesh.get_vertex_array_id() != 0);
    KvtTest::clear_window();
    // No program is in use, so this draw runs without shaders. Its image becomes the reference for
    // the shader path.
    mesh.draw();
    const std::string legacy = KvtTest::image_text();
    std::vector<unsigned char> image = KvtTest::read_image();
    MESH_CHECK(failures, KvtTest::pixel_at(image, 10, 10) == "255 0 0");
    MESH_CHECK(failures, KvtTest::pixel_at(image, 50, 10) == "0 0 0");

    // The vertex array state left by the first draw is unbound, so that bind below starts from
    // nothing.
    VertexArray::unbind();
    GLuint program = KvtTest::colour_program();
    glUseProgram(program);
    KvtTest::clear_window();
    KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
    {
      KvtTest::Recording recording;
      // A first bind binds the vertex array object once. It sets one generic pointer for each of
      // the two components, and no fixed-function pointer.
      mesh.bind();
      MESH_CHECK(failures, rec.count("glBindVertexArray") == 1);
      MESH_CHECK(failures, rec.count("glVertexAttribPointer") == 2);
      MESH_CHECK(failures, rec.count("glVertexPointer") == 0);
    }
    MESH_CHECK(failures, Mesh::current() == &mesh);
    // Binding the mesh also makes its index buffer the current element array buffer.
    MESH_CHECK(failures, Buffer::current(ELEMENT_ARRAY_BUFFER) == mesh.get_index_buffer());
    {
      KvtTest::Recording recording;
      mesh.bind();
      // Binding the mesh that is already current makes no GL calls at all.
      MESH_CHECK(failures, rec.calls().empty());
    }
    mesh.draw();
    // The shader path must give exactly the reference pixels.
    MESH_CHECK(failures, KvtTest::image_text() == legacy);

    // Moved to the right half while bound: the next draw uploads.
    for (unsigned i = 0; i < mesh.get_n_vertices(); ++i)
      mesh.modify_vertex(i)[0] += 1;
    KvtTest::clear_window();
    {
      KvtTest::Recording recording;
      mesh.draw();
      // The draw uploads the change once, through the DSA or non-DSA entry point. It doesn't
      // rebind the vertex array object.
      MESH_CHECK(failures, rec.count("glBindVertexArray") == 0);
      MESH_CHECK(failures, rec.count("glBufferSubData") + rec.count("glNamedBufferSubData") == 1);
    }
    image = KvtTest::read_image();
    MESH_CHECK(failures, KvtTest::pixel_at(image, 10, 10) == "0 0 0");
    MESH_CHECK(failures, KvtTest::pixel_at(image, 50, 10) == "255 0 0");
    {
      KvtTest::Recording recording;
      mesh.bind();
      mesh.draw();
      // Once clean, drawing uploads nothing.
      MESH_CHECK(failures, rec.count("glBufferSubData") + rec.count("glNamedBufferSubData") == 0);
    }

    // Changed while bound and bound again: bind uploads too.
    for (unsigned i = 0; i < mesh.get_n_vertices(); ++i)
      mesh.modify_vertex(i)[0] -= 1;
    mesh.bind();
    // A bind of a mesh with dirty vertices uploads them too, leaving them clean.
    MESH_CHECK(failures, !mesh.get_vertices().is_dirty());

    // Another mesh can't draw while this one is bound.
    Mesh other;
    // While this mesh is bound, another mesh's draw and its vertex array's apply are refused with
    // exceptions.
    MESH_CHECK(failures, KvtTest::thrown([&] { other.draw(); }) == "Mesh::draw");
    MESH_CHECK(failures, KvtTest::thrown([&] { other.get_vertices().apply(true); }) == "VertexArray::apply");
    Mesh::unbind();
    MESH_CHECK(failures, Mesh::current() == nullptr);
    // Unbinding clears both the current mesh and the current element buffer.
    MESH_CHECK(failures, Buffer::current(ELEMENT_ARRAY_BUFFER) == nullptr);
    glUseProgram(0);
    Kvt::GL::glDeleteProgram(program);
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshDraw, WithoutVertexArrayObjectsBindAppliesGenericAttributes) {
  const std::string r = in_context(KvtTest::NO_VAO, [] {
    std::string failures;
    Mesh mesh((VERTEX3, COLOR4_UBYTE));
    build_left_half(mesh);
    // Without vertex array objects, the mesh still gets a vertex buffer.
    MESH_CHECK(failures, mesh.get_vertex_array_id() == 0);
    MESH_CHECK(failures, mesh.get_vertex_buffer() != nullptr);
    KvtTest::clear_window();
    mesh.draw();
    const std::string legacy = KvtTest::image_text();
    VertexArray::unbind();
    GLuint program = KvtTest::colour_program();
    glUseProgram(program);
    KvtTest::clear_window();
    mesh.bind();
    // Here bind makes the mesh's VertexArray current instead of the mesh itself.
    MESH_CHECK(failures, Mesh::current() == nullptr);
    MESH_CHECK(failures, VertexArray::current() == &mesh.get_vertices());
    // Since Mesh::current() is null, the batches are drawn one by one after that bind.
    for (const Batch &b : mesh.get_batches())
      b.draw();
    MESH_CHECK(failures, KvtTest::image_text() == legacy);
    glUseProgram(0);
    VertexArray::unbind();
    Kvt::GL::glDeleteProgram(program);
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshDraw, ANewFormatIsRecordedAgainInTheVertexArrayObject) {
  const std::string r = in_context("", [] {
    std::string failures;
    Mesh mesh((VERTEX3, COLOR4_UBYTE, TEXCOORD2));
    build_left_half(mesh);
    mesh.bind();
    // Generic attribute 8 is enabled for this three-component format.
    MESH_CHECK(failures, KvtTest::attribute_enabled(8));
    // The file's "vertices" statement while the mesh is bound.
    load_text(mesh, "vertices COLOR4_UBYTE VERTEX2 { color3 0 1 0; vertex2 0 -1; vertex2 1 -1; vertex2 1 1;"
                    "vertex2 0 -1; vertex2 1 1; vertex2 0 1; };");
    KvtTest::GLRecorder &rec = KvtTest::GLRecorder::get();
    {
      KvtTest::Recording recording;
      // Rebinding records the new format: two pointers for COLOR4_UBYTE and VERTEX2, and one
      // disable for the dropped attribute.
      mesh.bind();
      MESH_CHECK(failures, rec.count("glVertexAttribPointer") == 2);
      MESH_CHECK(failures, rec.count("glDisableVertexAttribArray") == 1);
    }
    MESH_CHECK(failures, !KvtTest::attribute_enabled(8));
    MESH_CHECK(failures, KvtTest::attribute_enabled(0) && KvtTest::attribute_enabled(3));
    GLuint program = KvtTest::colour_program();
    glUseProgram(program);
    KvtTest::clear_window();
    mesh.draw();
    std::vector<unsigned char> image = KvtTest::read_image();
    MESH_CHECK(failures, KvtTest::pixel_at(image, 10, 10) == "0 0 0");
    // Only the new right-half quad is drawn, in green.
    MESH_CHECK(failures, KvtTest::pixel_at(image, 50, 10) == "0 255 0");
    glUseProgram(0);
    Mesh::unbind();
    Kvt::GL::glDeleteProgram(program);
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshBuffers, MadeAtTheFirstBatchAndCountedBySize) {
  const std::string r = in_context("", [] {
    std::string failures;
    Mesh mesh;
    // A new mesh has load priority 1 and holds no GPU data yet.
    MESH_CHECK(failures, mesh.get_load_priority() == 1);
    MESH_CHECK(failures, mesh.get_data_size() == 0);
    MeshBuilder b(mesh);
    b.vertex(0, 0);
    b.vertex(1, 0);
    b.vertex(0, 1);
    // Vertices alone make no buffers.
    MESH_CHECK(failures, mesh.get_vertex_buffer() == nullptr);
    b.begin(TRIANGLES);
    b.element(0);
    b.element(1);
    b.element(2);
    b.end();
    // The first finished batch creates both the vertex buffer and the index buffer.
    MESH_CHECK(failures, mesh.get_vertex_buffer() != nullptr && mesh.get_index_buffer() != nullptr);
    // The data size stays 0 until a draw uploads something.
    MESH_CHECK(failures, mesh.get_data_size() == 0);
    mesh.draw();
    // 3 vertices × 3 values × 4 bytes = 36, plus 3 bytes for the three indices, gives 39.
    MESH_CHECK(failures, mesh.get_data_size() == 3 * 3 * 4 + 3);

    // Take the buffers and the vertex array object away: it still draws,
    // from client memory.
    mesh.use_buffers(false);
    MESH_CHECK(failures, mesh.get_data_size() == 0);
    MESH_CHECK(failures, mesh.get_vertex_array_id() == 0);
    MESH_CHECK(failures, mesh.get_vertices().get_buffer() == nullptr);
    MESH_CHECK(failures, mesh.get_batches()[0].get_buffer() == nullptr);
    KvtTest::clear_window();
    mesh.draw();
    MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 40, 40) == "255 255 255");
    mesh.bind();
    // A bufferless mesh doesn't become current on bind. Its VertexArray state is unbound by hand
    // next.
    MESH_CHECK(failures, Mesh::current() == nullptr);
    VertexArray::unbind();

    mesh.use_buffers(true);
    MESH_CHECK(failures, mesh.get_vertex_array_id() != 0);
    // Turning buffers back on recreates the vertex array object and reattaches the vertex buffer.
    MESH_CHECK(failures, mesh.get_vertices().get_buffer() == mesh.get_vertex_buffer());

    mesh.clear();
    MESH_CHECK(failures, mesh.get_n_vertices() == 0 && mesh.get_batches().empty());
    // clear empties the vertices and batches but keeps the buffer objects.
    MESH_CHECK(failures, mesh.get_vertex_buffer() != nullptr);
    // Emptied to be filled again: the stores are dynamic, and the mesh
    // built anew draws from them.
    MESH_CHECK(failures, mesh.get_vertex_buffer()->get_usage() == DYNAMIC_DRAW);
    MESH_CHECK(failures, mesh.get_index_buffer()->get_usage() == DYNAMIC_DRAW);
    {
      MeshBuilder again(mesh);
      again.vertex(0, 0);
      again.vertex(1, 0);
      again.vertex(0, 1);
      again.begin(TRIANGLES);
      again.element(0);
      again.element(1);
      again.element(2);
      again.end();
    }
    KvtTest::clear_window();
    mesh.draw();
    MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 40, 40) == "255 255 255");

    // unload frees both buffers and zeroes the data size, yet the vertex array object id survives.
    mesh.unload();
    MESH_CHECK(failures, mesh.get_vertex_buffer() == nullptr && mesh.get_index_buffer() == nullptr);
    MESH_CHECK(failures, mesh.get_data_size() == 0);
    MESH_CHECK(failures, mesh.get_vertex_array_id() != 0);
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshBuffers, GrowingTheListKeepsEveryBatchInOrder) {
  const std::string r = in_context(KvtTest::NO_RESTART, [] {
    std::string failures;
    Mesh mesh;
    MeshBuilder b(mesh);
    // Twenty vertices are spaced 0.1 apart along the x axis, from -1.
    for (unsigned i = 0; i < 20; ++i)
      b.vertex(static_cast<float>(i) / 10 - 1, 0);
    // Line strips can't be joined without restart: one batch each, and the
    // list's storage grows several times on the way.
    for (unsigned i = 0; i < 17; ++i) {
      b.begin(LINE_STRIP);
      // Strip i has (i mod 3) + 2 elements. For example, i 0 gives 0,1 and i 2 gives 2,3,4,5.
      // Every index stays below 20.
      for (unsigned k = 0; k <= i % 3 + 1; ++k)
        b.element((i + k) % 20);
      b.end();
    }
    const std::vector<Batch> &batches = mesh.get_batches();
    MESH_CHECK(failures, batches.size() == 17);
    unsigned expected = 0;
    for (unsigned i = 0; i < batches.size(); ++i) {
      MESH_CHECK(failures, batches[i].get_buffer() == mesh.get_index_buffer());
      // Each batch's offset is the running sum of the earlier batches' data sizes.
      MESH_CHECK(failures, batches[i].get_offset() == expected);
      // The prev links must survive the vector's reallocations as the batch list grows.
      MESH_CHECK(failures, batches[i].get_prev() == (i ? &batches[i - 1] : nullptr));
      expected += batches[i].get_data_size();
    }
    mesh.draw();
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshBuffers, WithoutBufferObjectsTheMeshStaysInClientMemory) {
  const std::string r = in_context(KvtTest::NO_BUFFERS, [] {
    std::string failures;
    Mesh mesh((VERTEX3, COLOR4_UBYTE));
    build_left_half(mesh);
    // Without buffer support, neither a vertex buffer nor a vertex array object is created.
    MESH_CHECK(failures, mesh.get_vertex_buffer() == nullptr && mesh.get_vertex_array_id() == 0);
    KvtTest::clear_window();
    mesh.draw();
    MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 10, 10) == "255 0 0");
    return failures;
  });
  EXPECT_EQ(r, "");
}

// A manager that only counts what the mesh tells it.
class CountingManager : public ResourceManager {
public:
  // Records are keyed by resource address; the ManagedResource state is what is_resource_loaded
  // reads.
  std::map<const Resource *, ManagedResource> records;
  unsigned used = 0;

  void add_resource(Resource &r) override { records[&r].resource = &r; }
  void remove_resource(Resource &r) override { records.erase(&r); }
  // at() throws for a resource that was never added.
  ManagedResource *get_managed_resource(const Resource &r) override { return &records.at(&r); }
  bool is_resource_loaded(const Resource &r) const override {
    auto i = records.find(&r);
    return i != records.end() && i->second.state == ManagedResource::LOADED;
  }
  // Each use the mesh reports is counted.
  void resource_used(const Resource &) override { ++used; }
};

TEST(MeshAsyncLoader, StepsOnTwoThreadsAndDrawsNothingMeanwhile) {
  const std::string r = in_context("", [] {
    std::string failures;
    CountingManager manager;
    Mesh mesh(&manager);
    // Constructing the mesh with a manager registers it there.
    MESH_CHECK(failures, manager.records.count(&mesh) == 1);
    Kvt::IO::Memory io(STRIPS, static_cast<unsigned>(std::string(STRIPS).size()));
    // The loader is owned here and must be released before the result is checked.
    std::unique_ptr<Resource::AsyncLoader> loader(mesh.load(io, nullptr));
    // The buffers exist before the loading thread fills them.
    MESH_CHECK(failures, mesh.get_vertex_buffer() != nullptr);
    bool done = false;
    unsigned steps = 0;
    // The limit of 10 steps keeps a loader that never finishes from looping forever.
    while (!done && steps < 10) {
      const bool sync = loader->needs_sync();
      // The steps alternate: even steps need no sync and run on a worker thread, odd steps run
      // here with the context.
      MESH_CHECK(failures, sync == (steps % 2 == 1));
      if (sync)
        done = loader->process();
      else {
        std::string error;
        // An exception escaping a std::thread function would call std::terminate. So it is caught
        // inside the thread and handed back as text.
        std::thread worker([&] {
          try {
            done = loader->process();
          } catch (const std::exception &e) {
            error = e.what();
          }
        });
        worker.join();
        failures += error;
      }
      ++steps;
      KvtTest::clear_window();
      mesh.draw();
      // After every step, the half-loaded mesh must draw nothing.
      MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 48, 48) == "0 0 0");
    }
    // Loading finishes after four steps.
    MESH_CHECK(failures, done && steps == 4);
    // The manager was told of a use as many times as steps were taken.
    MESH_CHECK(failures, manager.used == steps);
    loader.reset();
    MESH_CHECK(failures, mesh.get_batches().size() == 1);
    KvtTest::clear_window();
    mesh.draw();
    std::vector<unsigned char> image = KvtTest::read_image();
    MESH_CHECK(failures, KvtTest::pixel_at(image, 48, 48) == "255 255 255");
    MESH_CHECK(failures, KvtTest::pixel_at(image, 2, 2) == "255 255 255");
    // 7 vertices × 6 values × 4 bytes = 168, plus 8 bytes of indices, gives 176. The 8 indices are
    // the two joined strips, 3 and 4 indices, with one restart index between them.
    MESH_CHECK(failures, mesh.get_data_size() == 7 * 6 * 4 + 8);
    glDisable(GL_CULL_FACE);

    // Unloaded and loaded again: the buffers come back.
    mesh.unload();
    Kvt::IO::Memory again(STRIPS, static_cast<unsigned>(std::string(STRIPS).size()));
    // After unload, a new load brings the buffers back. Here every step runs on this thread until
    // process returns true.
    loader.reset(mesh.load(again, nullptr));
    while (!loader->process()) {
    }
    loader.reset();
    KvtTest::clear_window();
    mesh.draw();
    MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 48, 48) == "255 255 255");
    glDisable(GL_CULL_FACE);
    return failures;
  });
  EXPECT_EQ(r, "");
}

TEST(MeshAsyncLoader, WithoutBuffersLoadingEndsAfterParsing) {
  const std::string r = in_context(KvtTest::NO_BUFFERS, [] {
    std::string failures;
    Mesh mesh;
    Kvt::IO::Memory io(STRIPS, static_cast<unsigned>(std::string(STRIPS).size()));
    std::unique_ptr<Resource::AsyncLoader> loader(mesh.load(io, nullptr));
    // Without buffers there is nothing to upload. No step needs sync, and the first process call
    // finishes the load.
    MESH_CHECK(failures, !loader->needs_sync());
    MESH_CHECK(failures, loader->process());
    loader.reset();
    MESH_CHECK(failures, mesh.get_batches().size() == 1);
    KvtTest::clear_window();
    mesh.draw();
    MESH_CHECK(failures, KvtTest::pixel_at(KvtTest::read_image(), 48, 48) == "255 255 255");
    glDisable(GL_CULL_FACE);
    return failures;
  });
  EXPECT_EQ(r, "");
}

} // namespace
