#include "datafile/binaryparser.h"

#include "core/except.h"
#include "core/formatter.h"
#include "core/variant.h"
#include "datafile/argumentstore.h"
#include "datafile/except.h"
#include "datafile/loaderaction.h"
#include "datafile/parserinput.h"

#include <cstring>

namespace Kvt {
namespace DataFile {

namespace {

const std::int32_t KWD_ID = -1;
const std::int32_t STR_ID = -2;
const std::int32_t FLT_ID = -3;

// A definition that lacks an argument fails like one whose argument has the
// wrong type: as a read of an empty value.
const Variant &argument(const Statement &st, std::size_t index) {
  static const Variant none;
  return index < st.args.size() ? st.args[index].value : none;
}

std::int32_t low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

} // namespace

BinaryParser::BinaryParser(ParserInput &i, const std::string &s)
    : ParserMode(i, s), pending(nullptr), float_bits(32), float_bytes(4), float_info(32), running_actions(0),
      fast_keywords() {
  keywords[KWD_ID].reset(new StatementInfo("__kwd", "iss"));
  keywords[STR_ID].reset(new StatementInfo("__str", "is"));
  keywords[FLT_ID].reset(new StatementInfo("__flt", "i"));
}

BinaryParser::~BinaryParser() {}

void BinaryParser::fail(const std::string &message) const { throw data_error(source, in.get_line(), message); }

void BinaryParser::truncated() const { fail("binary statement cut off by the end of the input"); }

// The common cases, inline in the readers of whole statements: an integer
// of one or two bytes, and a 32-bit float with an ordinary exponent, at hand in the
// input's block.
inline std::int64_t BinaryParser::next_int() {
  std::size_t avail;
  const unsigned char *p = in.buffered(avail);
  if (avail && !(p[0] & 0x80)) {
    std::int64_t v = static_cast<std::int64_t>(p[0] ^ 0x40) - 0x40;
    in.consume(1);
    return v;
  }
  if (avail >= 2 && !(p[1] & 0x80)) {
    std::int64_t v = static_cast<std::int64_t>((((p[0] & 0x7Fu) << 7) | p[1]) ^ 0x2000) - 0x2000;
    in.consume(2);
    return v;
  }
  return read_int_long();
}

inline double BinaryParser::next_float() {
  std::size_t avail;
  const unsigned char *p = in.buffered(avail);
  if (float_bits == 32 && avail >= 4) {
    std::uint32_t bits = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    std::uint32_t exp = (bits >> 23) & 0xFF;
    if (exp != 0 && exp != 0xFF) {
      in.consume(4);
      float f;
      std::memcpy(&f, &bits, sizeof(f));
      return f;
    }
  }
  return read_float_long();
}

std::int64_t BinaryParser::read_int() { return next_int(); }

double BinaryParser::read_float() { return next_float(); }

int BinaryParser::read_byte() {
  int c = in.get();
  if (c < 0)
    truncated();
  return c;
}

std::int64_t BinaryParser::read_int_long() {
  // Straight from the input's block when a whole integer of the longest form
  // is there, which is nearly always.
  std::size_t avail;
  const unsigned char *p = in.buffered(avail);
  if (avail >= 10) {
    std::uint64_t value = p[0] & 0x7F;
    unsigned count = 1;
    if (p[0] & 0x80) {
      do {
        value = (value << 7) | (p[count] & 0x7Fu);
      } while ((p[count++] & 0x80) && count < 10);
      if (p[count - 1] & 0x80)
        fail("integer longer than ten bytes");
    }
    in.consume(count);
    if (count < 10) {
      const std::uint64_t m = std::uint64_t(1) << (count * 7 - 1);
      return static_cast<std::int64_t>((value ^ m) - m);
    }
    if ((p[0] & 0x7F) != 0 && (p[0] & 0x7F) != 0x7F)
      fail("integer out of the 64-bit range");
    return static_cast<std::int64_t>(value);
  }
  std::uint64_t value = 0;
  unsigned count = 0;
  int first = 0;
  for (;;) {
    int b = read_byte();
    if (count == 0)
      first = b & 0x7F;
    value = (value << 7) | static_cast<unsigned>(b & 0x7F);
    ++count;
    if (!(b & 0x80))
      break;
    if (count == 10)
      fail("integer longer than ten bytes");
  }
  if (count < 10) {
    const std::uint64_t m = std::uint64_t(1) << (count * 7 - 1);
    return static_cast<std::int64_t>((value ^ m) - m);
  }
  // Ten bytes carry 70 bits; they hold a 64-bit number only when the first
  // piece is nothing but sign.
  if (first != 0 && first != 0x7F)
    fail("integer out of the 64-bit range");
  return static_cast<std::int64_t>(value);
}

double BinaryParser::read_float_long() {
  std::uint64_t raw = 0;
  std::size_t avail;
  const unsigned char *p = in.buffered(avail);
  if (float_bits == 32 && avail >= 4) {
    std::uint32_t bits = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    in.consume(4);
    std::uint32_t exp = (bits >> 23) & 0xFF;
    if (exp != 0 && exp != 0xFF) {
      float f;
      std::memcpy(&f, &bits, sizeof(f));
      return f;
    }
    raw = bits;
  } else if (avail >= float_bytes) {
    for (unsigned k = 0; k < float_bytes; ++k)
      raw = (raw << 8) | p[k];
    in.consume(float_bytes);
  } else {
    for (unsigned k = 0; k < float_bytes; ++k)
      raw = (raw << 8) | static_cast<unsigned>(read_byte());
  }
  // The common widths take the machine's own conversion; only the zero and
  // all-ones exponents need the codec's treatment.
  if (float_bits == 32) {
    std::uint32_t bits = static_cast<std::uint32_t>(raw);
    std::uint32_t exp = (bits >> 23) & 0xFF;
    if (exp != 0 && exp != 0xFF) {
      float f;
      std::memcpy(&f, &bits, sizeof(f));
      return f;
    }
  } else if (float_bits == 64) {
    std::uint64_t exp = (raw >> 52) & 0x7FF;
    if (exp != 0 && exp != 0x7FF) {
      double d;
      std::memcpy(&d, &raw, sizeof(d));
      return d;
    }
  }
  return BinFloat::to_double(raw, float_info);
}

bool BinaryParser::read_bool() { return read_byte() != 0; }

void BinaryParser::read_bytes(std::string &out, std::uint32_t n) {
  // Taken as the input delivers them, never reserved by the count: a length
  // that the input does not hold fails when the input ends.
  std::uint32_t left = n;
  while (left) {
    if (in.peek() < 0)
      truncated();
    in.take_while(out, [&left](int) { return left != 0 && left-- != 0; });
  }
}

void BinaryParser::read_string(std::string &out) {
  std::int32_t n = low32(next_int());
  if (n < 0) {
    std::uint32_t id = 0u - static_cast<std::uint32_t>(n);
    auto it = strings.find(id);
    if (it == strings.end())
      throw key_error(id);
    out = it->second;
  } else {
    read_bytes(out, static_cast<std::uint32_t>(n));
  }
}

std::string BinaryParser::read_string() {
  std::string out;
  read_string(out);
  return out;
}

const std::string &BinaryParser::read_symbol() {
  std::uint32_t id = static_cast<std::uint32_t>(next_int());
  auto it = strings.find(id);
  if (it == strings.end())
    throw key_error(id);
  return it->second;
}

std::uint32_t BinaryParser::read_count() {
  std::int32_t n = low32(next_int());
  if (n < 0)
    fail(format("negative substatement count %d", n));
  return static_cast<std::uint32_t>(n);
}

const StatementInfo &BinaryParser::lookup_keyword(std::int32_t id) const {
  if (id > 0 && static_cast<std::size_t>(id) < FAST_IDS && fast_keywords[id])
    return *fast_keywords[id];
  auto it = keywords.find(id);
  if (it == keywords.end())
    throw key_error(id);
  return *it->second;
}

bool BinaryParser::read_id(std::int32_t &id) {
  if (in.peek() < 0)
    return false;
  id = low32(next_int());
  return true;
}

Statement BinaryParser::parse() {
  Statement st;
  parse(st, 0);
  return st;
}

bool BinaryParser::parse(Statement &st, unsigned depth) {
  const StatementInfo *info = nullptr;
  if (depth == 0 && pending) {
    info = pending;
    pending = nullptr;
  } else {
    std::int32_t id;
    if (!read_id(id)) {
      if (depth > 0)
        truncated();
      return false;
    }
    info = &lookup_keyword(id);
  }
  // Nothing below redefines keywords, so the entry stays in place.
  st.keyword = info->key.keyword;
  const std::string &kw = st.keyword;
  st.control = kw.size() >= 2 && kw[0] == '_' && kw[1] == '_';
  st.valid = true;
  st.source = source;
  st.line = 0;
  const std::string &sig = info->key.signature;
  st.args.reserve(sig.size());
  for (char c : sig) {
    switch (c) {
    case 'b':
      st.args.emplace_back('b', read_bool());
      break;
    case 'e':
      st.args.emplace_back('e', Symbol(read_symbol()));
      break;
    case 'f':
      st.args.emplace_back('f', next_float());
      break;
    case 'i':
      st.args.emplace_back('i', static_cast<long long>(next_int()));
      break;
    case 's':
      st.args.emplace_back('s', read_string());
      break;
    }
  }
  std::int32_t top = nesting.empty() ? 0 : nesting.back();
  std::uint32_t count = read_count();
  if (count && nesting.size() + depth >= MAX_NESTING)
    fail(format("statements nested deeper than %d levels", MAX_NESTING));
  // Each substatement takes input, so a count that the input does not hold
  // ends with the input rather than with the count.
  for (std::uint32_t k = 0; k < count; ++k) {
    st.sub.emplace_back();
    parse(st.sub.back(), depth + 1);
  }
  // A statement read whole counts as one of the current level, whatever its
  // substatements did to the top of the stack.
  if (depth == 0 && top != 0)
    nesting.back() = top - 1;
  return true;
}

void BinaryParser::process_control_statement(const Statement &st) {
  if (st.keyword == "__kwd") {
    std::int32_t id = low32(argument(st, 0).value<long long>());
    if (id < 1)
      throw bad_definition("__kwd");
    const std::string &keyword = argument(st, 1).value<std::string>();
    const std::string &signature = argument(st, 2).value<std::string>();
    for (char c : signature)
      if (c != 'b' && c != 'e' && c != 'f' && c != 'i' && c != 's')
        throw bad_definition("__kwd");
    std::unique_ptr<StatementInfo> info(new StatementInfo(keyword, signature));
    std::unique_ptr<StatementInfo> &slot = keywords[id];
    // An action that is running still reads its arguments through the old
    // layout.
    if (slot && running_actions)
      retired.push_back(std::move(slot));
    slot = std::move(info);
    if (static_cast<std::size_t>(id) < FAST_IDS)
      fast_keywords[id] = slot.get();
  } else if (st.keyword == "__str") {
    std::uint32_t id = static_cast<std::uint32_t>(argument(st, 0).value<long long>());
    if (id < 1)
      throw bad_definition("__str");
    strings[id] = argument(st, 1).value<std::string>();
  } else if (st.keyword == "__flt") {
    std::uint32_t bits = static_cast<std::uint32_t>(argument(st, 0).value<long long>());
    // Outside these widths the codec's layout formula gives no sensible
    // exponent and mantissa.
    if (bits < BinFloat::MIN_BITS || bits > BinFloat::MAX_BITS)
      throw bad_definition(format("__flt precision %s outside %d to %d", bits, BinFloat::MIN_BITS,
                                  BinFloat::MAX_BITS));
    float_bits = bits;
    float_bytes = (bits + 7) / 8;
    float_info = BinFloat::Info(bits);
  }
}

const StatementKey *BinaryParser::peek(unsigned level) {
  const std::size_t depth = nesting.size();
  if (level == depth) {
    if (depth && nesting.back() == 0) {
      pending = nullptr;
      return nullptr;
    }
    if (pending)
      return &pending->key;
  } else if (level + 1 == depth && nesting.back() == 0) {
    // The usual step back from the block of a statement that had none.
    pending = nullptr;
    nesting.pop_back();
    if (level && nesting.back() == 0)
      return nullptr;
  } else if (level > depth) {
    throw nesting_error("bad level");
  } else if (!leave_levels(level)) {
    return nullptr;
  }
  std::int32_t id;
  if (!read_id(id)) {
    if (!nesting.empty())
      truncated();
    return nullptr;
  }
  pending = &lookup_keyword(id);
  return &pending->key;
}

bool BinaryParser::leave_levels(unsigned level) {
  while (level < nesting.size()) {
    // The caller has left the deeper levels: skip what they have left.
    while (nesting.back() > 0) {
      Statement st;
      if (!parse(st, 0))
        truncated();
    }
    pending = nullptr;
    nesting.pop_back();
  }
  return nesting.empty() || nesting.back() != 0;
}

namespace {

// Counts the actions under way, and lets the definitions replaced meanwhile
// go once the last has finished with its argument block.
class RunningAction {
public:
  RunningAction(unsigned &count, std::vector<std::unique_ptr<StatementInfo>> &retired)
      : count(count), retired(retired) {
    ++count;
  }
  ~RunningAction() {
    if (--count == 0)
      retired.clear();
  }
  RunningAction(const RunningAction &) = delete;
  RunningAction &operator=(const RunningAction &) = delete;

private:
  unsigned &count;
  std::vector<std::unique_ptr<StatementInfo>> &retired;
};

} // namespace

bool BinaryParser::parse_and_load(unsigned level, Loader &loader, const LoaderAction &action) {
  if (!pending && !peek(level))
    return false;
  const StatementInfo &info = *pending;
  RunningAction running(running_actions, retired);
  ArgumentStore store(info);
  const std::string &sig = info.key.signature;
  for (std::size_t k = 0; k < sig.size(); ++k) {
    switch (sig[k]) {
    case 'b':
      store.get<bool>(k) = read_bool();
      break;
    case 'i':
      store.get<long long>(k) = next_int();
      break;
    case 'f':
      store.get<double>(k) = next_float();
      break;
    case 's':
      read_string(store.get<std::string>(k));
      break;
    case 'e':
      store.get<std::string>(k) = read_symbol();
      break;
    }
  }
  if (!nesting.empty())
    --nesting.back();
  std::uint32_t count = read_count();
  if (count && nesting.size() >= MAX_NESTING)
    fail(format("statements nested deeper than %d levels", MAX_NESTING));
  nesting.push_back(static_cast<std::int32_t>(count));
  pending = nullptr;
  try {
    action.execute(loader, store);
  } catch (const data_error &) {
    throw;
  } catch (const std::exception &e) {
    // As for a parsed statement, whose line in the binary form is 0.
    throw data_error(source, 0, e);
  }
  return true;
}

} // namespace DataFile
} // namespace Kvt
