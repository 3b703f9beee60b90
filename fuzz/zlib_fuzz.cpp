// Decompresses arbitrary bytes: every outcome must be data or zlib_error.
// The same bytes are also compressed and read back, which must give them
// unchanged.
#include "io/memory.h"
#include "io/zlibcompressed.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A growing in-memory sink for the compressing direction.
class Sink : public Kvt::IO::Base {
public:
  Sink() { mode = Kvt::IO::WRITE; }
  void set_block(bool) override {}
  void set_inherit(bool) override {}
  unsigned write(const char *d, unsigned size) override {
    data.append(d, size);
    return size;
  }
  unsigned read(char *, unsigned) override { return 0; }
  const Kvt::IO::Handle &get_handle(Kvt::IO::Mode) override { return handle; }

  std::string data;
  Kvt::IO::Handle handle;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  const char *data = reinterpret_cast<const char *>(bytes);
  // The first byte picks the read size, so that byte-wise, small and large
  // reads are all exercised.
  unsigned chunk = size ? 1u + (bytes[0] % 4 == 0 ? 0 : bytes[0] * 37u) : 1u;

  {
    Kvt::IO::Memory below(data, unsigned(size));
    Kvt::IO::ZlibCompressed z(below, Kvt::IO::READ, 9);
    std::string buf(chunk, '\0');
    std::size_t total = 0;
    try {
      while (unsigned n = z.read(&buf[0], chunk)) {
        total += n;
        if (total > (64u << 20))
          break;
      }
    } catch (const Kvt::IO::zlib_error &) {
    }
  }

  Sink sink;
  {
    Kvt::IO::ZlibCompressed z(sink, Kvt::IO::WRITE, size ? bytes[0] % 10 : 6);
    std::size_t pos = 0;
    while (pos < size) {
      unsigned n = unsigned(size - pos < chunk ? size - pos : chunk);
      if (z.write(data + pos, n) != n)
        std::abort();
      pos += n;
      if (pos % 3 == 0)
        z.flush();
    }
  }
  Kvt::IO::Memory packed(sink.data.data(), unsigned(sink.data.size()));
  Kvt::IO::ZlibCompressed back(packed, Kvt::IO::READ, 9);
  std::string out;
  int c;
  while ((c = back.get()) != -1)
    out += char(c);
  if (out.size() != size || (size && std::memcmp(out.data(), data, size) != 0))
    std::abort();
  return 0;
}
