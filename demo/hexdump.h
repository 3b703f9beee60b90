#ifndef KVT_DEMO_HEXDUMP_H
#define KVT_DEMO_HEXDUMP_H

#include "demo/sequencer.h"
#include "gl/objects/mesh.h"
#include "gl/render/renderable.h"

#include <cstdint>

namespace Kvt {
namespace DataFile {
class Collection;
}
namespace GL {
class Font;
class Program;
} // namespace GL
} // namespace Kvt

// A screen full of a memory block's bytes as pairs of hexadecimal digits,
// 16 bytes a row from the top down, one more byte every eighth of a beat.
// Starting it again goes on from the bytes already shown.
class HexDump : public Kvt::GL::Renderable, public Sequencer::Action {
public:
  explicit HexDump(Kvt::DataFile::Collection &resources);

  // The bytes to show, not owned; they must hold eight bytes for every beat
  // the dump runs. Until set, nothing is laid out.
  void set_data(const void *data);

  // Gives the mesh's buffers room for that many bytes now, laid out and
  // handed to GL once and cleared again: a dump that grows up to it makes
  // no new buffer storage while the show plays. What is shown stays.
  void reserve(std::uint32_t bytes);

  void start(float beat, float length) override;
  void tick(float beat, float delta) override;
  void render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag tag) const override;

  std::uint32_t get_count() const { return count; }
  const Kvt::GL::Mesh &get_mesh() const { return mesh; }

private:
  const unsigned char *data = nullptr;
  const Kvt::GL::Font &font;
  const Kvt::GL::Program &program;
  Kvt::GL::Mesh mesh;
  std::uint32_t count = 0;
  float last_beat = 0.0f;

  // Lays out the first n bytes, two glyphs each.
  void build(const unsigned char *bytes, std::uint32_t n);
};

#endif
