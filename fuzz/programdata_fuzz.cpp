// Feeds arbitrary bytes as uniform values of an item file into program data:
// whatever loads must lay itself out within the extent it reports, survive
// copying, and leave the other names intact when one is removed.

#include "datafile/except.h"
#include "datafile/parser.h"
#include "gl/programs/programdata.h"
#include "gl/programs/uniform.h"
#include "io/memory.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

using namespace Kvt::GL;

namespace {

void check_layout(const Uniform &value) {
  // std140 strides for any element up to a 4x4 matrix.
  Program::UniformInfo info;
  info.array_stride = 64;
  info.matrix_stride = 16;
  std::vector<unsigned char> image(value.get_store_extent(info));
  if (!image.empty())
    value.store(info, image.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ProgramData values;
  try {
    Kvt::IO::Memory mem(reinterpret_cast<const char *>(data), static_cast<unsigned>(size));
    Kvt::DataFile::Parser parser(mem, "fuzz");
    ProgramData::Loader loader(values);
    loader.load(parser);
  } catch (const std::exception &) {
    // What loaded before the error stays, and must hold up as well.
  }

  std::vector<std::string> names = values.get_uniform_names();
  for (const std::string &name : names) {
    if (!name.empty() && name.back() == ']')
      __builtin_trap();
    check_layout(values.get_uniform(name));
  }

  ProgramData copy(values);
  if (copy.get_uniform_names() != names)
    __builtin_trap();
  for (std::size_t i = 0; i < names.size(); ++i) {
    copy.remove_uniform(names[i]);
    for (std::size_t j = i + 1; j < names.size(); ++j)
      check_layout(copy.get_uniform(names[j]));
  }
  if (!copy.get_uniform_names().empty())
    __builtin_trap();
  return 0;
}
