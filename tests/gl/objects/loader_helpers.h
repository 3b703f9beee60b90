#ifndef KVT_TESTS_GL_OBJECTS_LOADER_HELPERS_H
#define KVT_TESTS_GL_OBJECTS_LOADER_HELPERS_H
// Loading item-file statements in the text form and in its binary
// conversion, so that both forms are held to the same results.

#include "datafile/except.h"
#include "datafile/loader.h"
#include "datafile/parser.h"
#include "io/memory.h"
#include "tools/datatool/binarywriter.h"

#include <sstream>
#include <string>

namespace KvtTest {

inline std::string to_binary(const std::string &text) {
  std::ostringstream out;
  Kvt::IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  Kvt::DataTool::BinaryWriter writer(out, 32);
  writer.write_all(mem, "writer");
  return out.str();
}

// Loads an input into a loader; the data_error text, or "" when none.
inline std::string load_input(Kvt::DataFile::Loader &loader, const std::string &input) {
  Kvt::IO::Memory mem(input.data(), static_cast<unsigned>(input.size()));
  Kvt::DataFile::Parser parser(mem, "t");
  try {
    loader.load(parser);
  } catch (const Kvt::DataFile::data_error &e) {
    return e.what();
  }
  return "";
}

} // namespace KvtTest

#endif
