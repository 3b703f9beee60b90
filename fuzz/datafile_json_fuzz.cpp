// Feeds arbitrary bytes to the JSON form of the data language (an opening
// bracket is put in front when the input would not choose it) and to the
// string unescaping on its own.

#include "datafile/except.h"
#include "datafile/jsonparser.h"
#include "datafile/parser.h"
#include "io/memory.h"
#include "stringcodec/except.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

using namespace Kvt::DataFile;

namespace {

std::size_t count(const Statement &st) {
  std::size_t n = 1;
  for (const Statement &s : st.sub)
    n += count(s);
  return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.empty() || (text[0] != '[' && text[0] != '{'))
    text.insert(0, 1, '[');
  {
    Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
    Parser parser(mem, "fuzz.json");
    parser.set_inflate_limit(16 << 20);
    try {
      std::size_t statements = 0;
      while (parser) {
        Statement st = parser.parse(size & 1);
        if (!st.valid)
          break;
        statements += count(st);
        (void)st.get_location();
      }
      (void)statements;
    } catch (const data_error &) {
    }
  }
  try {
    (void)JsonParser::unescape(std::string(reinterpret_cast<const char *>(data), size));
  } catch (const std::invalid_argument &) {
  } catch (const Kvt::StringCodec::codec_error &) {
  }
  return 0;
}
