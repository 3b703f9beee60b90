#ifndef KVT_TESTS_GL_RENDER_RENDER_HELPERS_H
#define KVT_TESTS_GL_RENDER_RENDER_HELPERS_H

#include "datafile/directorysource.h"
#include "datafile/parser.h"
#include "gl/programs/programdata.h"
#include "gl/programs/uniform.h"
#include "gl/resources/resources.h"
#include "io/memory.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace KvtTest {

// The engine's collection over the test fixtures.
class FixtureResources : public Kvt::GL::Resources {
public:
  Kvt::DataFile::DirectorySource files;
  FixtureResources() {
    files.add_directory(std::string(KVT_TEST_SOURCE_DIR) + "/fixtures");
    add_source(files);
  }
};

template <typename L, typename T>
void load_text(T &object, const std::string &input) {
  Kvt::IO::Memory mem(input.data(), static_cast<unsigned>(input.size()));
  Kvt::DataFile::Parser parser(mem, "item");
  L loader(object);
  loader.load(parser);
}

inline std::array<float, 4> vec4_of(const Kvt::GL::ProgramData &data, const std::string &name) {
  const auto &v = dynamic_cast<const Kvt::GL::UniformVector<float, 4> &>(data.get_uniform(name));
  return {v.get()[0], v.get()[1], v.get()[2], v.get()[3]};
}

inline std::array<float, 3> vec3_of(const Kvt::GL::ProgramData &data, const std::string &name) {
  const auto &v = dynamic_cast<const Kvt::GL::UniformVector<float, 3> &>(data.get_uniform(name));
  return {v.get()[0], v.get()[1], v.get()[2]};
}

inline float float_of(const Kvt::GL::ProgramData &data, const std::string &name) {
  return dynamic_cast<const Kvt::GL::UniformScalar<float> &>(data.get_uniform(name)).get();
}

// Every part stands in the text, each after the one before it: the file and
// line, the error's class and its message of a load error, in that order.
inline void expect_in_order(const std::string &text, const std::vector<std::string> &parts) {
  std::string::size_type at = 0;
  for (const std::string &part : parts) {
    std::string::size_type found = text.find(part, at);
    EXPECT_NE(found, std::string::npos) << "\"" << part << "\" in: " << text;
    if (found != std::string::npos)
      at = found + part.size();
  }
}

} // namespace KvtTest

#endif
