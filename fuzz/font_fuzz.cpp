// Loads an arbitrary ".font" text without GL, then measures and lays out an
// arbitrary line in it: nothing may crash or hang, the layout makes one quad
// of four vertices for each character that has a glyph, and the builder's
// matrix comes back as it was, also when the line is malformed UTF-8.
//
// The input is split at the first line "%%" into the font text and the
// line. Texture statements are accepted and ignored, since textures need GL.

#include "datafile/parser.h"
#include "gl/objects/primitivebuilder.h"
#include "gl/objects/vertexarray.h"
#include "gl/platform/matrix.h"
#include "gl/render/font.h"
#include "io/memory.h"
#include "stringcodec/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

class FontLoader : public Font::Loader {
public:
  explicit FontLoader(Font &f) : DataFile::Loader(), Font::Loader(f) {
    add("texture", &FontLoader::no_texture);
    add("texture", &FontLoader::no_named_texture);
  }

private:
  void no_texture() {}
  void no_named_texture(const std::string &) {}
};

struct ArrayHolder {
  VertexArray storage{(TEXCOORD2, VERTEX2)};
};

// Counts primitives and vertices.
class Counter : private ArrayHolder, public PrimitiveBuilder {
public:
  Counter() : PrimitiveBuilder(storage) {}
  unsigned begins = 0, vertices = 0;

protected:
  void emit_vertex(const Vector4 &position) override {
    ++vertices;
    // Only the count matters; the array need not grow without bound.
    (void)position;
  }
  void on_begin() override { ++begins; }
  void on_end() override {}
  void on_element(unsigned) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  std::size_t sep = input.find("\n%%\n");
  std::string font_text = input.substr(0, sep);
  std::string line = sep == std::string::npos ? std::string() : input.substr(sep + 4);

  Font font;
  try {
    IO::Memory mem(font_text.data(), static_cast<unsigned>(font_text.size()));
    DataFile::Parser parser(mem, "fuzz.font");
    FontLoader loader(font);
    loader.load(parser);
  } catch (const std::exception &) {
    // A refused font keeps what it read so far; lay the line out in that.
  }

  unsigned with_glyph = 0;
  bool malformed = false;
  {
    StringCodec::Utf8::Decoder decoder;
    try {
      for (auto it = line.cbegin(); it != line.cend();) {
        StringCodec::UnicodeChar c = decoder.decode_char(line, it);
        if (c >= 0 && font.find_glyph(static_cast<unsigned>(c)))
          ++with_glyph;
      }
    } catch (const std::exception &) {
      malformed = true;
    }
  }

  StringCodec::Utf8::Decoder decoder;
  try {
    (void)font.get_string_width(line, decoder);
    if (malformed)
      std::abort();
  } catch (const std::exception &) {
    if (!malformed)
      std::abort();
  }

  Counter builder;
  Matrix before = Matrix::translation(Matrix::Vector3(1.0f, 2.0f, 0.0f));
  builder.matrix = before;
  try {
    font.build_string(line, decoder, builder);
    if (malformed || builder.begins != with_glyph || builder.vertices != 4 * with_glyph)
      std::abort();
  } catch (const std::exception &) {
    if (!malformed)
      std::abort();
  }
  if (!(builder.matrix.top() == before) || builder.matrix.size() != 1)
    std::abort();
  return 0;
}
