// The beat counter: its text on every beat, through the test's own font and
// technique, and its placement.

#include "demo/beatcounter.h"

#include "datafile/directorysource.h"
#include "gl/render/font.h"
#include "gl/resources/resources.h"
#include "stringcodec/utf8.h"

#include "../gl/common/glenvironment.h"

#include <gtest/gtest.h>

namespace {

::testing::Environment *const context = ::testing::AddGlobalTestEnvironment(new KvtTest::CheckedGLEnvironment());

TEST(BeatCounterGL, Text) {
  const struct {
    int beat;
    const char *text;
  } cases[] = {{0, "0 / 0"}, {5, "1 / 1"}, {443, "110 / 3"}, {4, "1 / 0"}, {-5, "-1 / -1"}};
  for (const auto &c : cases)
    EXPECT_EQ(BeatCounter::make_text(c.beat), c.text) << c.beat;

  // The text, with the test's font and technique, is as wide as the font
  // makes that string.
  Kvt::DataFile::DirectorySource files;
  files.add_directory(std::string(KVT_TEST_SOURCE_DIR) + "/probe_data");
  Kvt::GL::Resources res;
  res.add_source(files);
  BeatCounter counter(res);
  EXPECT_EQ(counter.get_text().get_width(), 0);
  counter.beat(443);
  Kvt::StringCodec::Utf8::Decoder decoder;
  EXPECT_FLOAT_EQ(counter.get_text().get_width(),
                  res.get<Kvt::GL::Font>("ikarius-48.font").get_string_width("110 / 3", decoder));
  const Kvt::GL::Matrix *m = counter.get_instance().get_matrix();
  ASSERT_NE(m, nullptr);
  const float want[16] = {0.02f, 0, 0, 0, 0, 0.02f, 0, 0, 0, 0, 0.02f, 0, 0, -0.17f, 0.001f, 1};
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ((*m)[i], want[i]) << i;
}

TEST(BeatCounterGL, MissingItems) {
  Kvt::DataFile::Collection empty;
  EXPECT_THROW(BeatCounter counter(empty), Kvt::key_error);
}

} // namespace
