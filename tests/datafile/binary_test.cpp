#include "binary_helpers.h"
#include "helpers.h"

#include "core/except.h"
#include "datafile/argumentstore.h"
#include "datafile/binaryparser.h"
#include "datafile/loader.h"
#include "datafile/parserinput.h"
#include "io/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

using namespace DataFileTest;

namespace {

const std::string BIN = "__bin;\n";

// A binary mode over bytes, as the front makes it after "__bin".
struct Binary {
  std::string data;
  Kvt::IO::Memory mem;
  ParserInput in;
  std::string source;
  BinaryParser parser;

  explicit Binary(const std::string &bytes)
      : data(bytes), mem(data.data(), static_cast<unsigned>(data.size())), in(mem), source("bin"),
        parser(in, source) {}

  void control(const std::string &keyword, long long value) {
    Statement st(keyword);
    st.args.emplace_back('i', value);
    parser.process_control_statement(st);
  }
};

const char WORKED_STREAM[] = "7F 01 05 63 6F 6C 6F 72 03 66 66 66 00"
                             "01 3F 80 00 00 3F 00 00 00 3E 80 00 00 00"
                             "7E 01 04 6D 61 69 6E 00"
                             "7F 02 07 74 65 78 74 75 72 65 01 73 00"
                             "02 7F 00"
                             "7D 80 40 00"
                             "7F 03 04 70 61 73 73 00 00"
                             "03 01 01 3F F0 00 00 00 00 00 00 3F E0 00 00 00 00 00 00 BF D0 00 00 00 00 00 00 00";

TEST(BinaryParserTest, WorkedStream) {
  EXPECT_EQ(describe_all(BIN + hex(WORKED_STREAM)),
            "color(fff) 1 0.5 0.25 | texture(s) \"main\" | pass() { color(fff) 1 0.5 -0.25; }");
  // Raw mode shows the definitions, stamped with the source and no line.
  std::vector<Statement> raw = parse_all(BIN + hex(WORKED_STREAM), "w", true);
  ASSERT_EQ(raw.size(), 9u);
  EXPECT_EQ(describe(raw[1]), "__kwd(iss) 1 \"color\" \"fff\"");
  EXPECT_TRUE(raw[1].control);
  EXPECT_EQ(describe(raw[6]), "__flt(i) 64");
  EXPECT_EQ(raw[8].source, "w");
  EXPECT_EQ(raw[8].line, 0u);
  EXPECT_EQ(raw[8].get_location(), "w");
}

TEST(BinaryParserTest, Integers) {
  const struct {
    const char *bytes;
    long long value;
  } cases[] = {
      {"00", 0},
      {"01", 1},
      {"3F", 63},
      {"40", -64},
      {"7F", -1},
      {"7D", -3},
      {"80 40", 64},
      {"81 00", 128},
      {"FF 00", -128},
      {"FF 7F", -1},
      {"81 80 00", 16384},
      // Ten bytes reach the whole 64-bit range when the first piece is sign.
      {"80 FF FF FF FF FF FF FF FF 7F", INT64_MAX},
      {"FF 80 80 80 80 80 80 80 80 00", INT64_MIN},
      {"BF FF FF FF FF FF FF FF 7F", (1ll << 62) - 1},
  };
  for (const auto &c : cases) {
    Binary b(hex(c.bytes));
    EXPECT_EQ(b.parser.read_int(), c.value) << c.bytes;
    EXPECT_EQ(b.in.peek(), -1) << c.bytes;
  }
}

TEST(BinaryParserTest, BadIntegersFail) {
  const struct {
    const char *bytes;
    const char *message;
  } cases[] = {
      {"80 80 80 80 80 80 80 80 80 80 00", "bin:1: integer longer than ten bytes"},
      {"81 80 80 80 80 80 80 80 80 00", "bin:1: integer out of the 64-bit range"},
      {"80 80", "bin:1: binary statement cut off by the end of the input"},
  };
  for (const auto &c : cases) {
    Binary b(hex(c.bytes));
    try {
      b.parser.read_int();
      ADD_FAILURE() << c.bytes << ": no error";
    } catch (const data_error &e) {
      EXPECT_STREQ(e.what(), c.message) << c.bytes;
    }
  }
}

TEST(BinaryParserTest, FloatPatterns) {
  const struct {
    unsigned bits;
    const char *bytes;
    double value;
  } cases[] = {
      {16, "3C 00", 1.0},
      {16, "C0 00", -2.0},
      {16, "7B FF", 65504.0},
      {16, "00 01", 0.0},
      {16, "80 00", 0.0},
      {16, "7C 01", HUGE_VAL},
      {16, "FC 00", -HUGE_VAL},
      {32, "00 00 00 01", 0.0},
      {32, "7F 7F FF FF", 3.4028234663852886e38},
      {32, "3E 80 00 00", 0.25},
      {64, "BF D0 00 00 00 00 00 00", -0.25},
      {64, "7F F8 00 00 00 00 00 01", HUGE_VAL},
      // A width that is not a multiple of 8: 24 bits, 6 exponent bits.
      {24, "3F 00 00", 1.5},
      {8, "30", 1.5},
      {8, "A0", -1.0},
  };
  for (const auto &c : cases) {
    Binary b(hex(c.bytes));
    b.control("__flt", c.bits);
    double v = b.parser.read_float();
    EXPECT_EQ(v, c.value) << c.bits << ": " << c.bytes;
    // Zero always comes back positive.
    if (c.value == 0) {
      EXPECT_FALSE(std::signbit(v)) << c.bytes;
    }
  }
}

TEST(BinaryParserTest, StringsAndSymbols) {
  // 2 bytes inline, then entry 1 by reference, then a symbol naming entry 1.
  Binary b(hex("02 68 69 7F 01"));
  Statement def("__str");
  def.args.emplace_back('i', 1ll);
  def.args.emplace_back('s', std::string("main"));
  b.parser.process_control_statement(def);
  EXPECT_EQ(b.parser.read_string(), "hi");
  EXPECT_EQ(b.parser.read_string(), "main");
  EXPECT_EQ(b.parser.read_symbol(), "main");
}

// The data_error text that parsing binary bytes after "__bin" raises.
std::string binary_error(const std::string &bytes) { return parse_error_text(BIN + hex(bytes), "src"); }

TEST(BinaryParserTest, DefinitionsAndLookupFailures) {
  const struct {
    const char *bytes;
    const char *message;
  } cases[] = {
      {"7F 00 01 61 00 00", "src:2: Kvt::DataFile::bad_definition (__kwd)"},
      {"7F 7B 01 61 00 00", "src:2: Kvt::DataFile::bad_definition (__kwd)"},
      {"7F 01 01 61 02 66 78 00", "src:2: Kvt::DataFile::bad_definition (__kwd)"},
      {"7E 00 01 61 00", "src:2: Kvt::DataFile::bad_definition (__str)"},
      {"7D 07 00", "src:2: Kvt::DataFile::bad_definition (__flt precision 7 outside 8 to 64)"},
      {"7D 80 41 00", "src:2: Kvt::DataFile::bad_definition (__flt precision 65 outside 8 to 64)"},
      {"05", "src:2: Kvt::key_error (int(5))"},
      {"7F 01 01 61 01 73 00 01 79 00", "src:2: Kvt::key_error (unsigned int(7))"},
      {"7F 01 01 61 01 65 00 01 07 00", "src:2: Kvt::key_error (unsigned int(7))"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(binary_error(c.bytes), c.message) << c.bytes;
}

TEST(BinaryParserTest, RedefinitionAppliesToLaterStatements) {
  // id 1 = a(i); statement; id 1 = b(s); statement.
  EXPECT_EQ(describe_all(BIN + hex("7F 01 01 61 01 69 00  01 05 00"
                                   "7F 01 01 62 01 73 00  01 01 78 00")),
            "a(i) 5 | b(s) \"x\"");
}

TEST(BinaryParserTest, HostileSizesFailWithoutAllocating) {
  const std::string cut = "src:2: binary statement cut off by the end of the input";
  // id 1 = s(s), id 2 = n().
  const std::string defs = "7F 01 01 73 01 73 00  7F 02 01 6E 00 00 ";
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      // A string of 2^31 - 1 bytes with three present.
      {defs + "01 87 FF FF FF 7F 61 62 63", cut},
      // 2^31 - 1 substatements with one present.
      {defs + "02 87 FF FF FF 7F 02 00", cut},
      // A count of -2^31 (its low 32 bits).
      {defs + "02 F8 80 80 80 00", "src:2: negative substatement count -2147483648"},
      // Cut off after the id, and inside an argument.
      {defs + "01", cut},
      {defs + "01 05 61 62", cut},
      // A string-table reference through -2^31.
      {defs + "01 F8 80 80 80 00 00", "src:2: Kvt::key_error (unsigned int(2147483648))"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(binary_error(c.bytes), c.message) << c.bytes;
}

TEST(BinaryParserTest, DeepNestingIsRefused) {
  std::string bytes = hex("7F 01 01 61 00 00");
  for (int i = 0; i < 100000; ++i)
    bytes += hex("01 01");
  EXPECT_EQ(parse_error_text(BIN + bytes, "src"), "src:2: statements nested deeper than 2000 levels");
}

// n statements, each the only substatement of the one before: id 1 = a().
std::string binary_nest(unsigned n) {
  std::string bytes = BIN + hex("7F 01 01 61 00 00");
  for (unsigned i = 1; i < n; ++i)
    bytes += hex("01 01");
  return bytes + hex("01 00");
}

// The limit holds at the same depth whether the statements are read whole
// or loaded directly, level by level, by a loader that descends into each.
TEST(BinaryParserTest, NestingLimitAtItsBoundary) {
  class Descender : public Loader {
  public:
    unsigned count = 0;
    Descender() {
      struct Action : LoaderAction {
        void execute(Loader &l, const Statement &) const override { descend(l); }
        void execute(Loader &l, const ArgumentStore &) const override { descend(l); }
        std::string get_signature() const override { return ""; }
        static void descend(Loader &l) {
          ++static_cast<Descender &>(l).count;
          l.load_sub(l);
        }
      };
      add("a", new Action);
    }
  };
  const unsigned deepest = ParserMode::MAX_NESTING + 1;
  const std::string refused = "src:2: statements nested deeper than 2000 levels";

  const std::string ok = binary_nest(deepest);
  Descender loader;
  EXPECT_EQ(load_input(loader, ok, "src"), "");
  EXPECT_EQ(loader.count, deepest);
  std::vector<Statement> st = parse_all(ok, "src");
  ASSERT_EQ(st.size(), 1u);
  unsigned depth = 1;
  for (const Statement *s = &st[0]; !s->sub.empty(); s = &s->sub.front())
    ++depth;
  EXPECT_EQ(depth, deepest);

  const std::string deep = binary_nest(deepest + 1);
  Descender refusing;
  EXPECT_EQ(load_input(refusing, deep, "src"), refused);
  // The statement whose block would go past the limit is refused before its
  // action runs; those above it ran.
  EXPECT_EQ(refusing.count, ParserMode::MAX_NESTING);
  EXPECT_EQ(parse_error_text(deep, "src"), refused);
}

TEST(BinaryParserTest, SwitchingForms) {
  // Binary, then back to text through a "__text" definition, then binary
  // again with fresh tables: id 1 is unknown there.
  std::string input = BIN + hex("7F 01 06 5F 5F 74 65 78 74 00 00 01 00") + "a 1;\n" + BIN + "\n\n" +
                      hex("7F 01 01 62 00 00 01 00");
  EXPECT_EQ(describe_all(input), "a(i) 1 | b()");
  // "__src" defined and used in binary renames the source.
  std::vector<Statement> st = parse_all(BIN + hex("7F 01 05 5F 5F 73 72 63 01 73 00 01 01 70 00 7F 02 01 62 00 00 02 00"),
                                        "main");
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].source, "main[p]");
  // Line feeds after "__bin" are skipped; a carriage return is not.
  EXPECT_EQ(parse_error_text(BIN + "\r" + hex("7F 01 01 62 00 00"), "src"), "src:2: Kvt::key_error (int(13))");
}

// Records what the direct load of the trace does, and the nesting stack
// after each step.
class TraceAction : public LoaderAction {
public:
  std::function<void(const ArgumentStore &)> body;
  void execute(Loader &, const Statement &) const override {}
  void execute(Loader &, const ArgumentStore &a) const override { body(a); }
  std::string get_signature() const override { return ""; }
};

std::string stack_text(const BinaryParser &p) {
  std::string out = "[";
  for (std::int32_t n : p.get_nesting())
    out += (out.size() > 1 ? ", " : "") + std::to_string(n);
  return out + "]";
}

TEST(BinaryParserTest, DirectLoadTrace) {
  // W { X; Y; }; Z;
  const std::string bytes = hex("7F 01 01 57 00 00  7F 02 01 58 00 00  7F 03 01 59 00 00  7F 04 01 5A 00 00"
                                "01 02 02 00 03 00 04 00");
  for (bool load_sub : {true, false}) {
    Binary b(bytes);
    BinaryParser &p = b.parser;
    Loader loader;
    std::vector<std::string> trace;
    TraceAction inner;
    inner.body = [&](const ArgumentStore &a) { trace.push_back(a.get_info().key.keyword); };
    TraceAction outer;
    outer.body = [&](const ArgumentStore &) {
      trace.push_back("W " + stack_text(p));
      if (!load_sub)
        return;
      for (;;) {
        const StatementKey *key = p.peek(1);
        trace.push_back("peek1 " + (key ? key->keyword : std::string("null")) + " " + stack_text(p));
        if (!key)
          break;
        p.parse_and_load(1, loader, inner);
        trace.push_back("loaded " + stack_text(p));
      }
    };
    // Skip the definitions as the front would.
    for (int i = 0; i < 4; ++i)
      p.process_control_statement(p.parse());
    const StatementKey *key = p.peek(0);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->keyword, "W");
    EXPECT_THROW(p.peek(2), nesting_error);
    p.parse_and_load(0, loader, outer);
    key = p.peek(0);
    ASSERT_TRUE(key);
    trace.push_back("peek0 " + key->keyword + " " + stack_text(p));
    std::string all;
    for (const std::string &t : trace)
      all += t + "; ";
    if (load_sub)
      EXPECT_EQ(all, "W [2]; peek1 X [2]; X; loaded [1, 0]; peek1 Y [1]; Y; loaded [0, 0]; peek1 null [0]; "
                     "peek0 Z []; ");
    else
      EXPECT_EQ(all, "W [2]; peek0 Z []; ");
  }
}

TEST(BinaryParserTest, PeekAtLevels) {
  // a with no substatements: level 1 has nothing.
  Binary b(hex("7F 01 01 61 00 00 01 00 01 00"));
  b.parser.process_control_statement(b.parser.parse());
  Loader loader;
  TraceAction nothing;
  nothing.body = [](const ArgumentStore &) {};
  ASSERT_TRUE(b.parser.peek(0));
  EXPECT_TRUE(b.parser.parse_and_load(0, loader, nothing));
  EXPECT_EQ(b.parser.peek(1), nullptr);
  EXPECT_THROW(b.parser.peek(2), nesting_error);
  ASSERT_TRUE(b.parser.peek(0));
  EXPECT_TRUE(b.parser.parse_and_load(0, loader, nothing));
  EXPECT_EQ(b.parser.peek(0), nullptr);
  EXPECT_FALSE(b.parser.parse_and_load(0, loader, nothing));
}

TEST(StatementInfoTest, Layout) {
  StatementInfo none;
  EXPECT_EQ(none.args_size, 0u);
  EXPECT_TRUE(none.arg_offsets.empty());
  StatementInfo info("k", "bifsbe");
  const unsigned s = sizeof(std::string);
  std::vector<unsigned> offsets = {0, 8, 16, 24, 24 + s, 32 + s};
  EXPECT_EQ(info.arg_offsets, offsets);
  EXPECT_EQ(info.args_size, 32 + 2 * s);
  EXPECT_EQ(info.key, StatementKey("k", "bifsbe"));

  ArgumentStore store(info);
  EXPECT_EQ(store.get<std::string>(3), "");
  store.get<std::string>(5) = std::string(100, 'x');
  store.get<double>(2) = 2.5;
  EXPECT_EQ(store.get<double>(2), 2.5);
  EXPECT_EQ(&store.get_info(), &info);

  // A block too large for the store's own room.
  StatementInfo big("k", std::string(20, 's'));
  ArgumentStore large(big);
  large.get<std::string>(19) = std::string(50, 'y');
  EXPECT_EQ(large.get<std::string>(19).size(), 50u);
}

} // namespace
