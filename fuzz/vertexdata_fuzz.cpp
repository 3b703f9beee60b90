// Feeds arbitrary bytes as a data file of vertex blocks, index batches and
// vertex component names: every vertex block must fill whole vertices,
// every batch must hold what its statements gave in an index type that
// holds them, and every component name that reads must write back as a name
// that reads as the same code.

#include "core/except.h"
#include "core/lexicalconverter.h"
#include "datafile/except.h"
#include "datafile/loader.h"
#include "datafile/parser.h"
#include "gl/objects/batch.h"
#include "gl/objects/vertexarray.h"
#include "gl/objects/vertexarraybuilder.h"
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace Kvt::GL;

namespace {

// No GL context here, so only components that need no GL feature.
const VertexFormat format = (VERTEX3, NORMAL3, COLOR4_UBYTE, TEXCOORD2);

class Top : public Kvt::DataFile::Loader {
public:
  Top() {
    add("vertices", &Top::vertices);
    add("batch", &Top::batch);
    add("component", &Top::component);
  }

private:
  void vertices() {
    VertexArray array(format);
    VertexArray::Loader loader(array);
    load_sub(loader);
    if (array.get_data_size() != array.size() * format.stride() * 4)
      __builtin_trap();
  }

  void batch(PrimitiveType type) {
    Batch b(type);
    Batch::Loader loader(b);
    try {
      load_sub(loader);
    } catch (...) {
      check(b);
      throw;
    }
    check(b);
  }

  static void check(Batch &b) {
    const unsigned n = b.size();
    std::vector<unsigned> values;
    for (unsigned i = 0; i < n; ++i) {
      values.push_back(b.get_index(i));
      if (b.get_index(i) > b.get_max_index() || b.get_index(i) < b.get_min_index())
        __builtin_trap();
    }
    const unsigned max = b.get_max_index();
    const DataType narrowest = max <= 254 ? UNSIGNED_BYTE : max <= 65534 ? UNSIGNED_SHORT : UNSIGNED_INT;
    if (n && b.get_data_type() != narrowest)
      __builtin_trap();
    // Widening and narrowing back keeps every value.
    b.set_data_type(UNSIGNED_INT);
    b.set_data_type(narrowest);
    for (unsigned i = 0; i < n; ++i)
      if (b.get_index(i) != values[i])
        __builtin_trap();
  }

  void component(const std::string &text) {
    VertexComponent c;
    try {
      Kvt::LexicalConverter(text) >> c;
    } catch (const Kvt::lexical_error &) {
      return;
    }
    if (c < 1 || c > 255)
      __builtin_trap();
    Kvt::LexicalConverter out;
    out << c;
    VertexComponent again;
    Kvt::LexicalConverter(out.get()) >> again;
    if (again != c)
      __builtin_trap();
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Kvt::IO::Memory mem(reinterpret_cast<const char *>(data), static_cast<unsigned>(size));
  Kvt::DataFile::Parser parser(mem, "fuzz");
  Top top;
  try {
    top.load(parser);
  } catch (const Kvt::DataFile::data_error &) {
  }
  return 0;
}
