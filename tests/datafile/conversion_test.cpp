/*
 * Tests of how statement arguments reach loader functions and fields. Target's loader registers
 * functions of many parameter types, plus direct member bindings of one and two fields. Every case
 * is run as text and as binary input with 64-bit and 32-bit reals, and the test then compares the
 * function-call log and the fields with the expected state. Further tests build statements and
 * argument stores in code and check the signatures derived from parameter types.
 */
#include "binary_helpers.h"
#include "helpers.h"

#include "core/except.h"
#include "core/lexicalconverter.h"
#include "core/linal/vector.h"
#include "datafile/argumentstore.h"
#include "datafile/loader.h"
#include "datafile/objectloader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

using namespace DataFileTest;

namespace {

// LIGHT is 1 and DARK is 2; state prints these numbers, so the default pair reads "11".
enum class Shade { LIGHT = 1, DARK = 2 };

// A text input like those of the engine's enumerations: exact names only.
void operator>>(const Kvt::LexicalConverter &c, Shade &shade) {
  // Only exact, case-sensitive names are accepted, so "dark" throws lexical_error.
  const std::string &text = c.get();
  if (text == "LIGHT")
    shade = Shade::LIGHT;
  else if (text == "DARK")
    shade = Shade::DARK;
  else
    throw Kvt::lexical_error("conversion of '" + text + "' to Shade");
}

// Every conversion, each keyword recording what its function received.
struct Target {
  // Each loader function appends its keyword and the arguments it received, separated by ";".
  std::ostringstream log;
  unsigned count = 0;
  long long offset = 0, length = 0;
  long long base = 0;
  Shade first = Shade::LIGHT, second = Shade::LIGHT;
  float scale = 0;
  bool flag = false;
  std::string label;

  class Loader : public ObjectLoader<Target> {
  public:
    // Functions get their argument signature from their parameter types. Member-pointer bindings
    // assign fields directly, and the two-member forms read two arguments into two fields.
    explicit Loader(Target &t) : ObjectLoader<Target>(t) {
      add("position", &Loader::position);
      add("real", &Loader::real);
      add("int", &Loader::integer);
      add("uint", &Loader::uinteger);
      add("long", &Loader::longint);
      add("flag", &Loader::flag);
      add("name", &Loader::name);
      add("storage", &Loader::storage);
      add("blend", &Loader::blend);
      add("indices", &Loader::indices);
      add("shades", &Loader::shades);
      add("vector", &Loader::vector);
      add("five", &Loader::five);
      add("count", &Target::count);
      add("base_offset", &Target::base);
      add("scale", &Target::scale);
      add("flagged", &Target::flag);
      add("label", &Target::label);
      add("slice", &Target::offset, &Target::length);
      add("pair", &Target::first, &Target::second);
    }

  private:
    std::ostream &log() { return obj.log; }
    void position(float x, float y) { log() << "position " << x << " " << y << ";"; }
    // hexfloat prints the float's exact value, so any rounding of the input is visible, e.g. 0.1
    // as 0x1.99999ap-4.
    void real(float x) { log() << "real " << std::hexfloat << x << std::defaultfloat << ";"; }
    void integer(int x) { log() << "int " << x << ";"; }
    void uinteger(unsigned x) { log() << "uint " << x << ";"; }
    void longint(long long x) { log() << "long " << x << ";"; }
    void flag(bool x) { log() << "flag " << x << ";"; }
    void name(const std::string &x) { log() << "name " << x << ";"; }
    void storage(Shade s, unsigned w, unsigned h) { log() << "storage " << int(s) << " " << w << "x" << h << ";"; }
    void blend(Shade a, Shade b) { log() << "blend " << int(a) << int(b) << ";"; }
    void indices(const std::vector<unsigned> &v) {
      log() << "indices";
      for (unsigned i : v)
        log() << " " << i;
      log() << ";";
    }
    void shades(const std::vector<Shade> &v) {
      log() << "shades";
      for (Shade s : v)
        log() << " " << int(s);
      log() << ";";
    }
    void vector(const Kvt::LinAl::Vector<float, 3> &v) { log() << "vector " << v.x << " " << v.y << " " << v.z << ";"; }
    void five(const std::string &s, float a, float b, float c, float d) {
      log() << "five " << s << " " << a << " " << b << " " << c << " " << d << ";";
    }
  };
};

// The log comes first, then every field, so a case shows both the calls made and the assignments
// done.
std::string state(const Target &t) {
  std::ostringstream out;
  out << t.log.str() << " count=" << t.count << " base=" << t.base << " scale=" << t.scale << " flag=" << t.flag
      << " label=" << t.label << " slice=" << t.offset << "," << t.length << " pair=" << int(t.first)
      << int(t.second);
  return out.str();
}

// The state of an untouched Target: all zeros, an empty label, and pair=11 for two LIGHT values.
const std::string UNTOUCHED = " count=0 base=0 scale=0 flag=0 label= slice=0,0 pair=11";

TEST(ConversionTest, TextAndBinaryAlike) {
  // Integers narrow by wrapping, as the cases show: -1 as unsigned gives 4294967295, 4294967296 as
  // int gives 0, and -2147483649 gives 2147483647. 16777217 as float becomes 2^24, since a float
  // cannot hold it exactly.
  const struct {
    const char *input;
    std::string state;
    const char *error;
  } cases[] = {
      {"position 1 2.5;", "position 1 2.5;" + UNTOUCHED, ""},
      {"real 16777217;", "real 0x1p+24;" + UNTOUCHED, ""},
      {"real 0.1;", "real 0x1.99999ap-4;" + UNTOUCHED, ""},
      {"uint -1;", "uint 4294967295;" + UNTOUCHED, ""},
      {"int 4294967296;", "int 0;" + UNTOUCHED, ""},
      {"int -2147483649;", "int 2147483647;" + UNTOUCHED, ""},
      {"long -9223372036854775808;", "long -9223372036854775808;" + UNTOUCHED, ""},
      {"flag true;", "flag 1;" + UNTOUCHED, ""},
      {"name \"a b\";", "name a b;" + UNTOUCHED, ""},
      {"storage DARK 64 64;", "storage 2 64x64;" + UNTOUCHED, ""},
      {"storage dark 64 64;", UNTOUCHED, "Kvt::lexical_error (conversion of 'dark' to Shade)"},
      {"storage \"DARK\" 64 64;", UNTOUCHED, "Kvt::DataFile::invalid_signature (storage sii)"},
      {"blend LIGHT BOGUS;", UNTOUCHED, "Kvt::lexical_error (conversion of 'BOGUS' to Shade)"},
      {"indices;", "indices;" + UNTOUCHED, ""},
      {"indices 0 1 2;", "indices 0 1 2;" + UNTOUCHED, ""},
      {"shades DARK LIGHT DARK;", "shades 2 1 2;" + UNTOUCHED, ""},
      {"shades DARK NOPE LIGHT;", UNTOUCHED, "Kvt::lexical_error (conversion of 'NOPE' to Shade)"},
      {"vector 1 2.5 -3;", "vector 1 2.5 -3;" + UNTOUCHED, ""},
      {"five \"s\" 1 2 3.5 4;", "five s 1 2 3.5 4;" + UNTOUCHED, ""},
      {"count -1;", " count=4294967295 base=0 scale=0 flag=0 label= slice=0,0 pair=11", ""},
      {"base_offset 1099511627776;", " count=0 base=1099511627776 scale=0 flag=0 label= slice=0,0 pair=11", ""},
      {"scale 3;", " count=0 base=0 scale=3 flag=0 label= slice=0,0 pair=11", ""},
      {"flagged true; label \"x\";", " count=0 base=0 scale=0 flag=1 label=x slice=0,0 pair=11", ""},
      {"slice 100 20;", " count=0 base=0 scale=0 flag=0 label= slice=100,20 pair=11", ""},
      // The first member is assigned before the second argument fails.
      {"pair DARK BOGUS;", " count=0 base=0 scale=0 flag=0 label= slice=0,0 pair=21",
       "Kvt::lexical_error (conversion of 'BOGUS' to Shade)"},
  };
  for (const auto &c : cases) {
    // Form 0 is text, form 1 is binary with 64-bit reals and form 2 with 32-bit reals; the results
    // must match in all three.
    for (unsigned form = 0; form < 3; ++form) {
      // Text, binary with exact doubles, binary with 32-bit floats (the
      // cases' reals are all singles).
      std::string input = form == 0 ? c.input : to_binary(c.input, form == 1 ? 64 : 32);
      // A fresh target and loader per form, so no form sees another's log or fields.
      Target target;
      Target::Loader loader(target);
      // without_location drops the file and line so that binary errors, which have no line,
      // compare equal to text ones.
      std::string error = without_location(load_input(loader, input));
      EXPECT_EQ(state(target), c.state) << c.input << " form " << form;
      EXPECT_EQ(error, c.error) << c.input << " form " << form;
    }
  }
}

TEST(ConversionTest, ErrorsNameTheSource) {
  Target target;
  Target::Loader loader(target);
  EXPECT_EQ(load_input(loader, "a;\nstorage dark 1 2;", "t"), "t:1: Kvt::DataFile::unknown_keyword (a)");
  Target target2;
  Target::Loader loader2(target2);
  EXPECT_EQ(load_input(loader2, "storage dark 1 2;", "t"), "t:1: Kvt::lexical_error (conversion of 'dark' to Shade)");
  // Binary statements have no line.
  Target target3;
  Target::Loader loader3(target3);
  // In binary form the error names the source but gives no line.
  EXPECT_EQ(load_input(loader3, to_binary("storage dark 1 2;"), "t"),
            "t: Kvt::lexical_error (conversion of 'dark' to Shade)");
  Target target4;
  Target::Loader loader4(target4);
  EXPECT_EQ(load_input(loader4, to_binary("nothing 1;"), "t"), "t: Kvt::DataFile::unknown_keyword (nothing)");
}

TEST(ConversionTest, StatementsBuiltInCode) {
  Target target;
  Target::Loader loader(target);
  // The int argument is stored as a string under signature 'i', so reading the function's integer
  // fails with type_mismatch from long long to string. A statement with no source gives a message
  // starting with ": ".
  Statement st("int");
  st.args.emplace_back('i', std::string("x"));
  Statement block;
  block.sub.push_back(st);
  const std::string mismatch = Kvt::type_mismatch(typeid(long long), typeid(std::string)).what();
  try {
    loader.load(block);
    ADD_FAILURE() << "no error";
  } catch (const data_error &e) {
    EXPECT_EQ(std::string(e.what()), ": Kvt::type_mismatch (" + mismatch + ")");
  }
  // An empty argument reports void as the held type.
  Statement empty("real");
  // A default-constructed argument holds nothing, so reading it as 'f' (a double) reports void as
  // the held type.
  empty.args.emplace_back();
  empty.args.back().signature = 'f';
  block.sub.clear();
  block.sub.push_back(empty);
  try {
    loader.load(block);
    ADD_FAILURE() << "no error";
  } catch (const data_error &e) {
    EXPECT_EQ(std::string(e.what()),
              std::string(": Kvt::type_mismatch (") + Kvt::type_mismatch(typeid(double), typeid(void)).what() + ")");
  }
  // Both failures came before the functions ran, so nothing was logged.
  EXPECT_EQ(target.log.str(), "");
}

TEST(ConversionTest, StoreSlotsByDeclaredSignature) {
  // A keyword declared "if" read into (float, float).
  StatementInfo info("position", "if");
  // The slots follow the declared signature, "i" as long long and "f" as double, whatever the
  // function expects.
  ArgumentStore store(info);
  store.get<long long>(0) = 16777217;
  store.get<double>(1) = 2.5;
  // The float conversion rounds 16777217 to 16777216, while an int reads the slot exactly.
  EXPECT_EQ(ArgumentConversion<float>::from_store(store, 0), 16777216.0f);
  EXPECT_EQ(ArgumentConversion<float>::from_store(store, 1), 2.5f);
  EXPECT_EQ(ArgumentConversion<int>::from_store(store, 0), 16777217);
  // A slot of another kind is refused rather than misread.
  EXPECT_THROW(ArgumentConversion<std::string>::from_store(store, 0), Kvt::type_mismatch);
  StatementInfo list("indices", "iii");
  ArgumentStore many(list);
  many.get<long long>(0) = -1;
  many.get<long long>(1) = 4294967296;
  many.get<long long>(2) = 7;
  // A vector starting at slot 0 takes every remaining slot, wrapping each value as in the
  // narrowing cases: -1 becomes 4294967295 and 2^32 becomes 0.
  EXPECT_EQ(ArgumentConversion<std::vector<unsigned>>::from_store(many, 0),
            (std::vector<unsigned>{4294967295u, 0u, 7u}));
}

TEST(ConversionTest, Signatures) {
  // Signatures map parameter types to letters: s for strings, f for floats, i for integers, e for
  // types read through a lexical converter, b for bool. A vector adds "*", and a fixed vector of
  // four floats expands to "ffff".
  EXPECT_EQ((LoaderFunc5<Target::Loader, const std::string &, float, float, float, float>(nullptr).get_signature()),
            "sffff");
  EXPECT_EQ((LoaderFunc3<Target::Loader, Shade, unsigned, unsigned>(nullptr).get_signature()), "eii");
  EXPECT_EQ((LoaderFunc1<Target::Loader, const std::vector<unsigned> &>(nullptr).get_signature()), "i*");
  EXPECT_EQ((LoaderFunc1<Target::Loader, const std::vector<Shade> &>(nullptr).get_signature()), "e*");
  EXPECT_EQ((LoaderFunc1<Target::Loader, Kvt::LinAl::Vector<float, 4>>(nullptr).get_signature()), "ffff");
  EXPECT_EQ((LoaderFunc0<Target::Loader>(nullptr).get_signature()), "");
  EXPECT_EQ((LoadValue2<Target, long long, long long>(nullptr, nullptr).get_signature()), "ii");
  EXPECT_EQ((LoadValue1<Target, bool>(nullptr).get_signature()), "b");
}

} // namespace
