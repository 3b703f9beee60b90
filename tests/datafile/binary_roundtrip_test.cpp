#include "binary_helpers.h"
#include "helpers.h"

#include "core/except.h"
#include "core/lexicalconverter.h"
#include "core/linal/vector.h"
#include "datafile/loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace DataFileTest;

namespace {

enum Winding { CLOCKWISE, COUNTERCLOCKWISE };
enum Primitive { LINES, TRIANGLES, TRIANGLE_STRIP };
enum Component { VERTEX2, VERTEX3, VERTEX4, NORMAL3, TEXCOORD2, TRUE_WORD };

template <typename E>
void read_enum(const Kvt::LexicalConverter &c, E &v, std::initializer_list<std::pair<const char *, E>> names,
               const char *type) {
  for (const auto &n : names) {
    if (c.get() == n.first) {
      v = n.second;
      return;
    }
  }
  throw Kvt::lexical_error("conversion of '" + c.get() + "' to " + type);
}

void operator>>(const Kvt::LexicalConverter &c, Winding &v) {
  read_enum(c, v, {{"CLOCKWISE", CLOCKWISE}, {"COUNTERCLOCKWISE", COUNTERCLOCKWISE}}, "Winding");
}
void operator>>(const Kvt::LexicalConverter &c, Primitive &v) {
  read_enum(c, v, {{"LINES", LINES}, {"TRIANGLES", TRIANGLES}, {"TRIANGLE_STRIP", TRIANGLE_STRIP}}, "Primitive");
}
void operator>>(const Kvt::LexicalConverter &c, Component &v) {
  read_enum(c, v,
            {{"VERTEX2", VERTEX2}, {"VERTEX3", VERTEX3}, {"VERTEX4", VERTEX4}, {"NORMAL3", NORMAL3},
             {"TEXCOORD2", TEXCOORD2}, {"true", TRUE_WORD}},
            "Component");
}

// Writes down every call with its exact values, blocks nested in braces.
class Recorder : public Loader {
public:
  std::ostringstream out;

  Recorder() {
    out.precision(17);
    add("vertices", &Recorder::vertices);
    add("winding", &Recorder::winding);
    add("primitive", &Recorder::primitive);
    add("block", &Recorder::block);
    add("normal3", &Recorder::normal3);
    add("texcoord2", &Recorder::texcoord2);
    add("vertex3", &Recorder::vertex3);
    add("indices", &Recorder::indices);
    add("name", &Recorder::name);
    add("flag", &Recorder::flag);
    add("count", &Recorder::count);
    add("count", &Recorder::counts);
    add("scale", &Recorder::scale);
    add("ignored", nullptr);
  }

private:
  void vertices(const std::vector<Component> &c) {
    out << "vertices";
    for (Component x : c)
      out << " " << x;
    out << ";";
  }
  void winding(Winding w) { out << "winding " << w << ";"; }
  void primitive(Primitive p) { out << "primitive " << p << ";"; }
  void block(const std::string &name) {
    Recorder sub;
    load_sub(sub);
    out << "block " << name << " {" << sub.out.str() << "};";
  }
  void normal3(const Kvt::LinAl::Vector<float, 3> &n) { out << "normal3 " << n.x << " " << n.y << " " << n.z << ";"; }
  void texcoord2(float s, float t) { out << "texcoord2 " << s << " " << t << ";"; }
  void vertex3(float x, float y, float z) { out << "vertex3 " << x << " " << y << " " << z << ";"; }
  void indices(const std::vector<unsigned> &i) {
    out << "indices";
    for (unsigned x : i)
      out << " " << x;
    out << ";";
  }
  void name(const std::string &n) { out << "name [" << n << "] from " << get_source_name() << ";"; }
  void flag(bool f) { out << "flag " << f << ";"; }
  void count(long long c) { out << "count " << c << ";"; }
  void counts(long long a, long long b, long long c, long long d, long long e) {
    out << "count " << a << " " << b << " " << c << " " << d << " " << e << ";";
  }
  void scale(double s) { out << "scale " << s << ";"; }

  // The source of the statement being run; direct loads run none.
  std::string get_source_name() {
    try {
      return get_source();
    } catch (const std::logic_error &) {
      return "?";
    }
  }
};

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string record(const std::string &input) {
  Recorder recorder;
  std::string error = load_input(recorder, input, "fixture");
  EXPECT_EQ(error, "");
  std::string text = recorder.out.str();
  // Statements run from a direct load have no current statement, so their
  // source is not compared.
  for (std::size_t p; (p = text.find("from fixture")) != std::string::npos;)
    text.replace(p, 12, "from ?");
  for (std::size_t p; (p = text.find("from ?[part]")) != std::string::npos;)
    text.replace(p, 12, "from ?");
  return text;
}

TEST(BinaryRoundTripTest, FixturesLoadAlike) {
  const struct {
    const char *name;
    bool singles;
  } fixtures[] = {{"mesh.txt", true}, {"settings.txt", false}, {"nested.txt", true}, {"sample.txt", true}};
  for (const auto &f : fixtures) {
    std::string text = read_file(std::string(KVT_TEST_SOURCE_DIR) + "/fixtures/roundtrip/" + f.name);
    ASSERT_FALSE(text.empty()) << f.name;
    std::string expected = record(text);
    EXPECT_EQ(record(to_binary(text, 64)), expected) << f.name;
    // Parsed whole, the statements are the same too.
    EXPECT_EQ(describe_all(to_binary(text, 64)), describe_all(text)) << f.name;
    // Floats of 32 bits carry every value that reaches a float parameter.
    if (f.singles) {
      EXPECT_EQ(record(to_binary(text, 32)), expected) << f.name;
    }
    // The binary form of the binary form is the same bytes.
    EXPECT_EQ(to_binary(to_binary(text, 64), 64), to_binary(text, 64)) << f.name;
  }
}

// Integers inside statements come from the input's block, where the short
// forms are read inline and the longer ones whole; at the end of the input
// fewer bytes are at hand and the longer ones are read byte by byte.
TEST(BinaryRoundTripTest, IntegersLoadAlike) {
  const std::string line = "count -65 -128 -8192 4096 8191;";
  EXPECT_EQ(record(line), line);
  EXPECT_EQ(record(to_binary(line)), line);
  EXPECT_EQ(describe_all(to_binary(line)), "count(iiiii) -65 -128 -8192 4096 8191");

  // Each width's edges and the first values past them: one byte holds 7
  // bits, two 14, three 21, four 28, five 35.
  const long long values[] = {0,
                              -1,
                              63,
                              64,
                              -64,
                              -65,
                              8191,
                              8192,
                              -8192,
                              -8193,
                              (1ll << 20) - 1,
                              1ll << 20,
                              -(1ll << 20),
                              -(1ll << 20) - 1,
                              (1ll << 27) - 1,
                              1ll << 27,
                              -(1ll << 27),
                              -(1ll << 27) - 1,
                              (1ll << 34) - 1,
                              1ll << 34,
                              -(1ll << 34),
                              -(1ll << 34) - 1,
                              INT64_MAX,
                              INT64_MIN};
  for (long long v : values) {
    const std::string n = std::to_string(v);
    // The value among others, then last in the input, where only the count
    // of substatements follows it.
    const std::string text = "count " + n + " " + n + " " + n + " " + n + " " + n + ";\ncount " + n + ";\n";
    const std::string expected = "count " + n + " " + n + " " + n + " " + n + " " + n + ";count " + n + ";";
    EXPECT_EQ(record(text), expected) << v;
    EXPECT_EQ(record(to_binary(text)), expected) << v;
    EXPECT_EQ(describe_all(to_binary(text)), describe_all(text)) << v;
  }
}

TEST(BinaryRoundTripTest, WriterEncodings) {
  // The writer's integers are the shortest whose top bit is the sign.
  const struct {
    long long value;
    const char *bytes;
  } ints[] = {{0, "00"},        {63, "3F"},         {-64, "40"},
              {64, "80 40"},    {-1, "7F"},          {-128, "FF 00"},
              {16384, "81 80 00"}, {INT64_MAX, "80 FF FF FF FF FF FF FF FF 7F"},
              {INT64_MIN, "FF 80 80 80 80 80 80 80 80 00"}};
  for (const auto &c : ints) {
    std::string out;
    Kvt::DataTool::BinaryWriter::encode_int(out, c.value);
    EXPECT_EQ(out, hex(c.bytes)) << c.value;
  }
  std::string f;
  Kvt::DataTool::BinaryWriter::encode_float(f, -0.25, 64);
  EXPECT_EQ(f, hex("BF D0 00 00 00 00 00 00"));
  f.clear();
  Kvt::DataTool::BinaryWriter::encode_float(f, 65504.0, 16);
  EXPECT_EQ(f, hex("7B FF"));
  // The worked stream's first statements, as the writer makes them.
  EXPECT_EQ(to_binary("color 1.0 0.5 0.25;", 32), "__bin;\n" + hex("7F 01 05 63 6F 6C 6F 72 03 66 66 66 00"
                                                                    "01 3F 80 00 00 3F 00 00 00 3E 80 00 00 00"));
  EXPECT_THROW(Kvt::DataTool::BinaryWriter(std::cout, 7), std::invalid_argument);
}

} // namespace
