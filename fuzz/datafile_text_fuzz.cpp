// Feeds arbitrary bytes to the data-language parser and to a loader that
// accepts a few keywords, descends into blocks and ignores the rest.

#include "datafile/except.h"
#include "datafile/loader.h"
#include "datafile/parser.h"
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

using namespace Kvt::DataFile;

namespace {

class Descend : public LoaderAction {
public:
  void execute(Loader &loader, const Statement &) const override { loader.load_sub(loader); }
  void execute(Loader &loader, const ArgumentStore &) const override { loader.load_sub(loader); }
  std::string get_signature() const override { return "*"; }
};

class Accept : public LoaderAction {
public:
  explicit Accept(const char *signature) : signature(signature) {}
  void execute(Loader &, const Statement &) const override {}
  void execute(Loader &, const ArgumentStore &) const override {}
  std::string get_signature() const override { return signature; }

private:
  const char *signature;
};

class FuzzLoader : public Loader {
public:
  FuzzLoader() {
    add("a", new Descend);
    add("b", new Accept("f*"));
    add("c", new Accept("sie"));
    add("d", nullptr);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  {
    Kvt::IO::Memory mem(text, static_cast<unsigned>(size));
    Parser parser(mem, "fuzz");
    // Small enough that the fuzzer's memory limit is never the one to act.
    parser.set_inflate_limit(16 << 20);
    try {
      while (parser) {
        Statement st = parser.parse(size & 1);
        if (!st.valid)
          break;
        (void)st.get_signature();
        (void)st.get_location();
      }
    } catch (const data_error &) {
    }
  }
  {
    Kvt::IO::Memory mem(text, static_cast<unsigned>(size));
    Parser parser(mem, "fuzz");
    parser.set_inflate_limit(16 << 20);
    FuzzLoader loader;
    try {
      loader.load(parser);
    } catch (const data_error &) {
    }
  }
  return 0;
}
