// Program data without GL: names and slots, colours, copies and moves, and the
// item-file loader with its array forms and errors.

#include "gl/programs/programdata.h"
#include "gl/programs/uniform.h"
#include "gl/platform/color.h"

#include "core/except.h"
#include "datafile/except.h"
#include "datafile/parser.h"
#include "io/memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Kvt;
using namespace Kvt::GL;

namespace {

using FloatArray2 = UniformArray<UniformVector<float, 2>>;
using FloatArray3 = UniformArray<UniformVector<float, 3>>;
using Float2 = UniformVector<float, 2>;
using Float3 = UniformVector<float, 3>;
using Float4 = UniformVector<float, 4>;
using Int2 = UniformVector<int, 2>;
using Int3 = UniformVector<int, 3>;
using Int4 = UniformVector<int, 4>;

// Loads text into the data; the error text, or "" when none.
std::string load(ProgramData &data, const std::string &text, const std::string &source = "fixture.kvt") {
  IO::Memory mem(text.data(), static_cast<unsigned>(text.size()));
  DataFile::Parser parser(mem, source);
  ProgramData::Loader loader(data);
  try {
    loader.load(parser);
  } catch (const DataFile::data_error &e) {
    return e.what();
  }
  return "";
}

template <typename U>
const U *value_of(const ProgramData &data, const std::string &name) {
  return dynamic_cast<const U *>(&data.get_uniform(name));
}

} // namespace

TEST(ProgramDataTest, NamesSlotsAndRemoval) {
  ProgramData data;
  data.uniform("b", 1.0f);
  data.uniform("a", 2);
  data.uniform("c", 1.0f, 2.0f, 3.0f);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), data.get_uniform_names());
  ASSERT_NE(nullptr, value_of<UniformScalar<int>>(data, "a"));
  EXPECT_EQ(2, value_of<UniformScalar<int>>(data, "a")->get());

  // Replacing with the same class keeps the object; another class replaces
  // it.
  const Uniform *before = &data.get_uniform("b");
  data.uniform("b", 5.0f);
  EXPECT_EQ(before, &data.get_uniform("b"));
  EXPECT_EQ(5.0f, value_of<UniformScalar<float>>(data, "b")->get());
  data.uniform("b", 5);
  ASSERT_NE(nullptr, value_of<UniformScalar<int>>(data, "b"));

  data.remove_uniform("a");
  data.remove_uniform("nothing");
  EXPECT_EQ((std::vector<std::string>{"b", "c"}), data.get_uniform_names());
  EXPECT_THROW(data.get_uniform("a"), key_error);
  // Later slots moved down and still find their values.
  EXPECT_EQ(3.0f, value_of<Float3>(data, "c")->get()[2]);
  data.uniform("c", 7.0f, 8.0f, 9.0f);
  EXPECT_EQ(9.0f, value_of<Float3>(data, "c")->get()[2]);
}

TEST(ProgramDataTest, ColorsAreFourFloats) {
  ProgramData data;
  data.uniform("tint", Color(0.25f, 0.5f, 0.75f, 0.125f));
  const Float4 *tint = value_of<Float4>(data, "tint");
  ASSERT_NE(nullptr, tint);
  EXPECT_EQ((std::vector<float>{0.25f, 0.5f, 0.75f, 0.125f}), std::vector<float>(tint->get(), tint->get() + 4));
  // Set again in place, and alpha defaults to opaque.
  data.uniform("tint", Color(1.0f, 0.0f, 0.5f));
  EXPECT_EQ(tint, value_of<Float4>(data, "tint"));
  EXPECT_EQ((std::vector<float>{1.0f, 0.0f, 0.5f, 1.0f}), std::vector<float>(tint->get(), tint->get() + 4));
  // A colour where a float was replaces the value; a default colour is white.
  data.uniform("level", 2.0f);
  data.uniform("level", Color());
  ASSERT_NE(nullptr, value_of<Float4>(data, "level"));
  EXPECT_EQ(1.0f, value_of<Float4>(data, "level")->get()[0]);
  EXPECT_EQ(1.0f, value_of<Float4>(data, "level")->get()[3]);
}

// Setting a value finds its name again quickly: names of every length up to
// 20 that differ in one character, set in turn, must each keep their own
// value.
TEST(ProgramDataTest, NamesDifferingInOneCharacterKeepTheirValues) {
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string first(length, 'n');
      for (std::size_t i = 0; i < length; ++i)
        first[i] = static_cast<char>('a' + (i * 7) % 26);
      std::string second = first;
      second[at] = first[at] == 'Z' ? 'Y' : 'Z';
      ProgramData data;
      for (int round = 0; round < 3; ++round) {
        data.uniform(first, round);
        data.uniform(second, 100 + round);
        data.uniform(first, 10 + round);
        ASSERT_EQ(10 + round, value_of<UniformScalar<int>>(data, first)->get()) << first << " / " << second;
        ASSERT_EQ(100 + round, value_of<UniformScalar<int>>(data, second)->get()) << first << " / " << second;
      }
      ASSERT_EQ(2u, data.get_uniform_names().size());
      // A prefix of the name is another name.
      if (length > 1) {
        data.uniform(first.substr(0, length - 1), 7);
        EXPECT_EQ(7, value_of<UniformScalar<int>>(data, first.substr(0, length - 1))->get());
        EXPECT_EQ(12, value_of<UniformScalar<int>>(data, first)->get());
      }
    }
  }
}

// Names set in turn and then removed: the slots found again after a removal
// are the ones the names have now.
TEST(ProgramDataTest, NamesSetInTurnSurviveRemovals) {
  ProgramData data;
  data.uniform("x", 1);
  data.uniform("y", 2);
  data.uniform("z", 3);
  for (int round = 0; round < 3; ++round) {
    data.uniform("x", 10 + round);
    data.uniform("z", 30 + round);
  }
  data.remove_uniform("x");
  data.uniform("z", 40);
  data.uniform("y", 20);
  EXPECT_EQ(40, value_of<UniformScalar<int>>(data, "z")->get());
  EXPECT_EQ(20, value_of<UniformScalar<int>>(data, "y")->get());
  data.uniform("x", 5);
  data.uniform("z", 41);
  data.remove_uniform("y");
  data.uniform("x", 6);
  data.uniform("z", 42);
  EXPECT_EQ((std::vector<std::string>{"x", "z"}), data.get_uniform_names());
  EXPECT_EQ(6, value_of<UniformScalar<int>>(data, "x")->get());
  EXPECT_EQ(42, value_of<UniformScalar<int>>(data, "z")->get());
}

TEST(ProgramDataTest, UntiedNamesHaveNoSubscript) {
  ProgramData data;
  EXPECT_THROW(data.uniform("lights[0]", 1.0f), std::invalid_argument);
  EXPECT_THROW(data.uniform("lights[0]", new UniformScalar<float>(1.0f)), std::invalid_argument);
  data.uniform("lights[0].position", 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ((std::vector<std::string>{"lights[0].position"}), data.get_uniform_names());
}

TEST(ProgramDataTest, CopiesAreUntiedAndIndependent) {
  ProgramData data;
  data.uniform("m", LinAl::Matrix<float, 4, 4>::identity());
  const float v[] = {1, 2, 3, 4, 5, 6};
  data.uniform2_array("v", 3, v);
  ProgramData copy(data);
  EXPECT_EQ(nullptr, copy.get_tied_program());
  EXPECT_EQ(data.get_uniform_names(), copy.get_uniform_names());
  EXPECT_NE(&data.get_uniform("v"), &copy.get_uniform("v"));
  data.remove_uniform("v");
  EXPECT_EQ(6.0f, value_of<FloatArray2>(copy, "v")->get()[5]);

  ProgramData assigned;
  assigned.uniform("x", 1);
  assigned = copy;
  EXPECT_EQ((std::vector<std::string>{"m", "v"}), assigned.get_uniform_names());
  copy.uniform("v", 1.0f);
  EXPECT_NE(nullptr, value_of<FloatArray2>(assigned, "v"));
}

// Whatever is done to one side after a copy, by construction or by
// assignment, the other keeps its names and values: a value set in place,
// one replaced by a value of another class, a removal, a new name.
TEST(ProgramDataTest, CopiesAndAssignmentsOwnTheirValues) {
  struct Change {
    const char *name;
    void (*apply)(ProgramData &);
  };
  const Change changes[] = {
      {"in place", [](ProgramData &d) { d.uniform("f", 9.0f); }},
      {"array in place",
       [](ProgramData &d) {
         const float v[] = {9, 9, 9, 9, 9, 9};
         d.uniform2_array("v", 3, v);
       }},
      {"by another class", [](ProgramData &d) { d.uniform("f", 9); }},
      {"by a given value", [](ProgramData &d) { d.uniform("f", new UniformScalar<float>(9.0f)); }},
      {"removed", [](ProgramData &d) { d.remove_uniform("f"); }},
      {"new name", [](ProgramData &d) { d.uniform("g", 9.0f); }},
  };
  auto original = [] {
    ProgramData d;
    d.uniform("f", 1.0f);
    const float v[] = {1, 2, 3, 4, 5, 6};
    d.uniform2_array("v", 3, v);
    return d;
  };
  auto check = [](const ProgramData &d, const std::string &what) {
    EXPECT_EQ((std::vector<std::string>{"f", "v"}), d.get_uniform_names()) << what;
    const UniformScalar<float> *f = d.has_uniform("f") ? value_of<UniformScalar<float>>(d, "f") : nullptr;
    ASSERT_NE(nullptr, f) << what;
    EXPECT_EQ(1.0f, f->get()) << what;
    ASSERT_NE(nullptr, value_of<FloatArray2>(d, "v")) << what;
    EXPECT_EQ(6.0f, value_of<FloatArray2>(d, "v")->get()[5]) << what;
  };
  for (bool assign : {false, true}) {
    // Assigned over data with values of its own.
    auto copy_of = [assign](const ProgramData &d) {
      if (!assign)
        return std::make_unique<ProgramData>(d);
      auto copy = std::make_unique<ProgramData>();
      copy->uniform("f", 5.0f);
      copy->uniform("x", 5);
      *copy = d;
      return copy;
    };
    const std::string how = assign ? "assigned, " : "constructed, ";
    for (const Change &c : changes) {
      {
        ProgramData data = original();
        // The names used last are cached: a change to the copy must not
        // reach the source's values through them.
        data.uniform("f", 1.0f);
        std::unique_ptr<ProgramData> copy = copy_of(data);
        c.apply(*copy);
        check(data, how + "copy " + c.name);
      }
      {
        ProgramData data = original();
        std::unique_ptr<ProgramData> copy = copy_of(data);
        c.apply(data);
        check(*copy, how + "source " + c.name);
      }
    }
  }
}

// Assigning data to itself keeps its values and their objects; a moved
// object copies, so the source keeps its values and stays usable.
TEST(ProgramDataTest, SelfAssignmentAndMoves) {
  ProgramData data;
  data.uniform("a", 1.0f);
  data.uniform("b", 2, 3);
  const Uniform *a = &data.get_uniform("a");
  ProgramData &same = data;
  data = same;
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), data.get_uniform_names());
  EXPECT_EQ(a, &data.get_uniform("a"));
  EXPECT_EQ(1.0f, value_of<UniformScalar<float>>(data, "a")->get());

  ProgramData moved(std::move(data));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), moved.get_uniform_names());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), data.get_uniform_names());
  EXPECT_NE(&moved.get_uniform("a"), &data.get_uniform("a"));
  // The name set last is found again in the source's own values.
  data.uniform("a", 4.0f);
  data.uniform("c", 5.0f);
  EXPECT_EQ(4.0f, value_of<UniformScalar<float>>(data, "a")->get());
  EXPECT_EQ(1.0f, value_of<UniformScalar<float>>(moved, "a")->get());

  ProgramData target;
  target.uniform("z", 1);
  target = std::move(data);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), target.get_uniform_names());
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), data.get_uniform_names());
  data.uniform("c", 6.0f);
  EXPECT_EQ(5.0f, value_of<UniformScalar<float>>(target, "c")->get());
}

TEST(ProgramDataTest, LoaderForms) {
  ProgramData data;
  EXPECT_EQ("", load(data, "uniform \"f\" 1.5;\n"
                           "uniform \"v2\" 1.0 2.0;\n"
                           "uniform \"v3\" 1.0 2.0 3.0;\n"
                           "uniform4f \"v4\" 1 2 3 4;\n"
                           "uniform1i \"i\" 3;\n"
                           "uniform2i \"i2\" 3 4;\n"
                           "uniform3i \"i3\" 3 4 5;\n"
                           "uniform4i \"i4\" 3 4 5 6;\n"
                           // Untied data can't know better: an integer takes the float form.
                           "uniform \"n\" 2;\n"
                           "uniform1i_array \"ia\" { uniform1i 1; uniform 2; };\n"
                           "uniform2f_array \"fa\" { uniform 1 2; uniform2f 3 4; };\n"
                           "uniform_array \"ua\" { uniform 1.0 2.0 3.0; uniform 4 5 6; };\n"
                           "uniform_array \"ui\" { uniform1i 7; uniform1i 8; };\n"));
  EXPECT_EQ(1.5f, value_of<UniformScalar<float>>(data, "f")->get());
  EXPECT_NE(nullptr, value_of<Float2>(data, "v2"));
  EXPECT_NE(nullptr, value_of<Float3>(data, "v3"));
  EXPECT_EQ(4.0f, value_of<Float4>(data, "v4")->get()[3]);
  EXPECT_EQ(3, value_of<UniformScalar<int>>(data, "i")->get());
  EXPECT_EQ(4, value_of<Int2>(data, "i2")->get()[1]);
  EXPECT_EQ(5, value_of<Int3>(data, "i3")->get()[2]);
  EXPECT_EQ(6, value_of<Int4>(data, "i4")->get()[3]);
  EXPECT_NE(nullptr, value_of<UniformScalar<float>>(data, "n"));

  auto ia = value_of<UniformArray<UniformScalar<int>>>(data, "ia");
  ASSERT_NE(nullptr, ia);
  EXPECT_EQ(2u, ia->get_size());
  EXPECT_EQ(2, ia->get()[1]);
  auto fa = value_of<FloatArray2>(data, "fa");
  ASSERT_NE(nullptr, fa);
  EXPECT_EQ(4.0f, fa->get()[3]);
  auto ua = value_of<FloatArray3>(data, "ua");
  ASSERT_NE(nullptr, ua);
  EXPECT_EQ(2u, ua->get_size());
  EXPECT_EQ(6.0f, ua->get()[5]);
  auto ui = value_of<UniformArray<UniformScalar<int>>>(data, "ui");
  ASSERT_NE(nullptr, ui);
  EXPECT_EQ(8, ui->get()[1]);
}

TEST(ProgramDataTest, LoaderArrayErrorsNameTheirPlace) {
  struct Case {
    const char *text;
    const char *message;
  };
  const Case cases[] = {
    {"uniform \"ok\" 1.0;\nuniform_array \"a\" {\n  uniform 1.0 2.0;\n  uniform 1.0 2.0 3.0;\n};\n",
     "heterogeneous array contents"},
    {"uniform1i_array \"a\" {\n  uniform 1.5;\n};\n", "heterogeneous array contents"},
    {"uniform1f_array \"a\" {\n  uniform1i 1;\n};\n", "heterogeneous array contents"},
    {"uniform3f_array \"a\" {\n};\n", "empty uniform array"},
    {"uniform_array \"a\" {\n};\n", "empty uniform array"},
  };
  // The failing line: the element for a mixed array, else the array's own.
  const unsigned lines[] = {4, 2, 2, 1, 1};
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    ProgramData data;
    std::string error = load(data, cases[i].text);
    EXPECT_NE(std::string::npos, error.find(cases[i].message)) << cases[i].text << "\n" << error;
    EXPECT_NE(std::string::npos, error.find("fixture.kvt:" + std::to_string(lines[i]))) << error;
    EXPECT_EQ(std::vector<std::string>(i == 0 ? 1 : 0, "ok"), data.get_uniform_names()) << cases[i].text;
  }
  // An integer vector array can't come from a file, so the "unsupported"
  // errors stay out of reach of item files.
}
