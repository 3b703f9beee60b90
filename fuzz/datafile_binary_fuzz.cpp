// Feeds arbitrary bytes to the binary form of the data language: parsed into
// whole statements, and loaded directly into typed keyword actions that
// descend into blocks.

#include "core/except.h"
#include "core/lexicalconverter.h"
#include "core/linal/vector.h"
#include "datafile/except.h"
#include "datafile/loader.h"
#include "datafile/objectloader.h"
#include "datafile/parser.h"
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt::DataFile;

namespace {

// Read from keywords through the converter below, so the loader is exercised with enum arguments,
// singly and in lists.
enum Mode { OFF, ON };

// Only the exact words "OFF" and "ON" convert; any other text throws lexical_error, which leaves m
// as it was.
void operator>>(const Kvt::LexicalConverter &c, Mode &m) {
  if (c.get() == "OFF")
    m = OFF;
  else if (c.get() == "ON")
    m = ON;
  else
    throw Kvt::lexical_error("conversion of '" + c.get() + "' to Mode");
}

// Keywords fill the plain fields directly; the action methods add every converted argument into
// sum, so each one is actually used.
struct Target {
  unsigned count = 0;
  long long first = 0, second = 0;
  float scale = 0;
  std::string label;
  double sum = 0;

  class Loader : public ObjectLoader<Target> {
  public:
    // Keywords bind either a method, with its parameters as the signature, or fields: "p" takes
    // two arguments, one into first and one into second.
    explicit Loader(Target &t, unsigned depth = 0) : ObjectLoader<Target>(t), depth(depth) {
      add("a", &Loader::block);
      add("f", &Loader::floats);
      add("i", &Loader::ints);
      add("s", &Loader::text);
      add("e", &Loader::modes);
      add("v", &Loader::vector);
      add("x", &Loader::mixed);
      add("n", &Target::count);
      add("p", &Target::first, &Target::second);
      add("k", &Target::scale);
      add("l", &Target::label);
      add("z", nullptr);
    }

  private:
    void block() {
      // The parsers bound nesting themselves; this only keeps a fuzzed
      // recursion from outgrowing the fuzzer's stack in other ways.
      Loader sub(obj, depth + 1);
      // The sub-loader shares obj, so statements inside "a" blocks use the same keyword table and
      // add into the same sum.
      load_sub(sub);
    }
    void floats(float a, float b) { obj.sum += a + b; }
    void ints(const std::vector<unsigned> &v) { obj.sum += static_cast<double>(v.size()); }
    void text(const std::string &s) { obj.sum += static_cast<double>(s.size()); }
    void modes(const std::vector<Mode> &m) { obj.sum += static_cast<double>(m.size()); }
    void vector(const Kvt::LinAl::Vector<float, 3> &v) { obj.sum += v.x + v.y + v.z; }
    void mixed(int a, bool b, const std::string &c, Mode d, long long e) {
      // The bool and the Mode are promoted to int in the sum; ON counts as 1.
      obj.sum += a + b + static_cast<double>(c.size()) + d + static_cast<double>(e);
    }

    unsigned depth;
  };
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The "__bin;" statement placed before the bytes makes the parser read all of the fuzzed input
  // in the binary form.
  std::string input = "__bin;\n" + std::string(reinterpret_cast<const char *>(data), size);
  {
    Kvt::IO::Memory mem(input.data(), static_cast<unsigned>(input.size()));
    Parser parser(mem, "fuzz");
    // 16 << 20 is 16 MiB.
    parser.set_inflate_limit(16 << 20);
    try {
      while (parser) {
        // The input length's low bit chooses the parse flag, so both settings are reached without
        // using any input bytes.
        Statement st = parser.parse(size & 1);
        if (!st.valid)
          break;
        (void)st.get_signature();
      }
    } catch (const data_error &) {
    }
  }
  {
    // The first pass has used up its stream, so the loader pass starts again from a fresh Memory
    // and Parser.
    Kvt::IO::Memory mem(input.data(), static_cast<unsigned>(input.size()));
    Parser parser(mem, "fuzz");
    parser.set_inflate_limit(16 << 20);
    Target target;
    Target::Loader loader(target);
    try {
      // Only data_error is caught; any other exception escapes and the fuzzer reports it.
      loader.load(parser);
    } catch (const data_error &) {
    }
  }
  return 0;
}
