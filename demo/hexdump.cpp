/*
 * Lays a byte block out as hexadecimal digit pairs in a grid of 16 columns in screen coordinates,
 * and draws it with the dump's program under alpha blending. tick moves the count on by whole
 * eighths of a beat and rebuilds the whole mesh each time; reserve lays out zeros once to size the
 * buffers before the show.
 */
#include "demo/hexdump.h"

#include "core/formatter.h"
#include "datafile/collection.h"
#include "demo/driverprimer.h"
#include "gl/objects/meshbuilder.h"
#include "gl/platform/blend.h"
#include "gl/platform/matrix.h"
#include "gl/programs/program.h"
#include "gl/objects/texture2d.h"
#include "gl/render/font.h"
#include "gl/render/renderer.h"
#include "stringcodec/utf8.h"

#include <cmath>
#include <vector>

using Vector3 = Kvt::GL::Matrix::Vector3;

HexDump::HexDump(Kvt::DataFile::Collection &resources)
    : font(resources.get<Kvt::GL::Font>("zeroes-distfield.font")),
      program(resources.get<Kvt::GL::Program>("hexdump.glsl")),
      mesh((Kvt::GL::TEXCOORD2, Kvt::GL::VERTEX2)) {}

void HexDump::set_data(const void *d) { data = static_cast<const unsigned char *>(d); }

void HexDump::start(float beat, float) { last_beat = beat; }

void HexDump::tick(float beat, float) {
  if (last_beat > beat)
    return;
  // Counted in whole eighths from the last one accounted for, so the count
  // never drifts however the ticks fall.
  const unsigned n = static_cast<unsigned>(std::floor((beat - last_beat) * 8));
  count += n;
  last_beat += n * 0.125f;

  mesh.clear();
  if (!data)
    return;
  build(data, count);
}

void HexDump::reserve(std::uint32_t bytes) {
  // Every byte takes two glyphs whatever its value: zeros take the room of
  // any data.
  const std::vector<unsigned char> zeros(bytes, 0);
  mesh.clear();
  build(zeros.data(), bytes);
  upload_mesh(mesh);
  mesh.clear();
  if (data)
    build(data, count);
}

void HexDump::build(const unsigned char *bytes, std::uint32_t n) {
  Kvt::StringCodec::Utf8::Decoder decoder(Kvt::StringCodec::THROW_ON_ERROR);
  Kvt::GL::MeshBuilder builder(mesh);
  for (std::uint32_t i = 0; i < n; ++i) {
    const unsigned v = bytes[i];
    // Byte 17 sits in column 1 of row 1, at x -0.84 and y 0.87. The second digit moves 0.7 glyph
    // units right, about 0.05 of the screen after the scaling.
    builder.matrix = Kvt::GL::Matrix::translation(Vector3((i % 16) * 0.12f - 0.96f, 0.93f - (i / 16) * 0.06f, 0.0f)) *
                     Kvt::GL::Matrix::scaling(Vector3(0.070721358f, 0.05f, 1.0f));
    font.build_string(Kvt::format("%X", v / 16), decoder, builder);
    builder.matrix *= Kvt::GL::Matrix::translation(Vector3(0.7f, 0.0f, 0.0f));
    font.build_string(Kvt::format("%X", v % 16), decoder, builder);
  }
}

void HexDump::render(Kvt::GL::Renderer &renderer, Kvt::GL::Tag) const {
  // Blending is bound outside the renderer's pushed state, so it is unbound by hand after the pop.
  Kvt::GL::Blend::alpha().bind();
  renderer.push_state();
  renderer.set_shader_program(&program);
  renderer.set_texture(&font.get_texture());
  mesh.draw(renderer);
  renderer.pop_state();
  Kvt::GL::Blend::unbind();
}
