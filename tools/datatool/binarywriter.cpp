/*
 * Turns parsed statements into the data language's binary form, keeping tables that live as long
 * as the writer. The first write emits the "__bin;" header and, for any width but 32, a
 * float-width statement. Each write then emits definitions for keyword and signature pairs it
 * hasn't met (define), table entries for the statement's symbols and shared strings (chosen by
 * collect), and the statement itself (encode). All of it is built in one buffer that goes out at
 * the end. Ids given out by one call stay valid for every later one.
 */
#include "tools/datatool/binarywriter.h"

#include "core/variant.h"
#include "datafile/binfloat.h"
#include "datafile/parser.h"

#include <stdexcept>

namespace Kvt {
namespace DataTool {

using DataFile::Statement;
using DataFile::Symbol;
using DataFile::Value;

namespace {

// Definition statements carry these negative ids, which can't clash with keyword ids, since define
// numbers those from 1.
const std::int32_t KWD_ID = -1;
const std::int32_t STR_ID = -2;
const std::int32_t FLT_ID = -3;

// Strings this short cost no more inline than as a table reference.
const std::size_t SHARED_MIN_LENGTH = 3;

} // namespace

BinaryWriter::BinaryWriter(std::ostream &o, unsigned bits) : out(o), float_bits(bits), started(false) {
  if (bits < DataFile::BinFloat::MIN_BITS || bits > DataFile::BinFloat::MAX_BITS)
    throw std::invalid_argument("float width outside 8 to 64 bits");
}

void BinaryWriter::encode_int(std::string &buf, std::int64_t value) {
  // The fewest 7-bit pieces whose top bit is the sign; ten for values that
  // need all 64 bits, the first piece then being pure sign.
  unsigned n = 1;
  // n pieces hold values in [-2^(7n-1), 2^(7n-1)). 100 needs n = 2 because one piece stops at 63,
  // and it is written 0x80 0x64: highest piece first, with the top bit set on all but the last.
  while (n < 10) {
    std::int64_t limit = std::int64_t(1) << (7 * n - 1);
    if (value >= -limit && value < limit)
      break;
    ++n;
  }
  std::uint64_t v = static_cast<std::uint64_t>(value);
  for (unsigned i = n; i-- > 0;) {
    unsigned piece;
    if (i >= 9)
      piece = value < 0 ? 0x7F : 0;
    else
      piece = static_cast<unsigned>((v >> (7 * i)) & 0x7F);
    buf += static_cast<char>(piece | (i ? 0x80 : 0));
  }
}

void BinaryWriter::encode_float(std::string &buf, double value, unsigned bits) {
  std::uint64_t raw = DataFile::BinFloat::from_double(value, DataFile::BinFloat::Info(bits));
  // Big-endian, in the fewest whole bytes that hold bits: 32 bits take 4 bytes and 12 take 2.
  for (unsigned i = (bits + 7) / 8; i-- > 0;)
    buf += static_cast<char>((raw >> (8 * i)) & 0xFF);
}

void BinaryWriter::encode_string(std::string &buf, const std::string &text) {
  auto it = strings.find(text);
  // A table string is written as its negated id and an inline one as its length, so the sign tells
  // them apart. Id 3 gives -3, while an inline "abc" gives 3 and its bytes; ids start at 1, so 0
  // can only mean an empty inline string.
  if (it != strings.end()) {
    encode_int(buf, -static_cast<std::int64_t>(it->second));
    return;
  }
  encode_int(buf, static_cast<std::int64_t>(text.size()));
  buf += text;
}

void BinaryWriter::collect(const Statement &st) {
  for (const Value &v : st.args) {
    if (v.signature == 's') {
      const std::string &text = v.value.value<std::string>();
      if (text.size() >= SHARED_MIN_LENGTH)
        ++string_uses[text];
    } else if (v.signature == 'e') {
      symbols.insert(v.value.value<Symbol>().name);
    }
  }
  for (const Statement &s : st.sub)
    collect(s);
}

void BinaryWriter::define(const Statement &st, std::string &buf) {
  std::pair<std::string, std::string> key(st.keyword, st.get_signature());
  if (!keywords.count(key)) {
    // Ids count up from 1 in order of first use. The trailing 0 stands where encode writes a block
    // size, so a definition reads as a statement with no block.
    std::int32_t id = static_cast<std::int32_t>(keywords.size()) + 1;
    keywords[key] = id;
    encode_int(buf, KWD_ID);
    encode_int(buf, id);
    encode_string(buf, key.first);
    encode_string(buf, key.second);
    encode_int(buf, 0);
  }
  for (const Statement &s : st.sub)
    define(s, buf);
}

void BinaryWriter::encode(const Statement &st, std::string &buf) {
  // at() needs define to have run on this statement first.
  encode_int(buf, keywords.at(std::make_pair(st.keyword, st.get_signature())));
  for (const Value &v : st.args) {
    switch (v.signature) {
    case 'i':
      encode_int(buf, v.value.value<long long>());
      break;
    case 'f':
      encode_float(buf, v.value.value<double>(), float_bits);
      break;
    case 's':
      encode_string(buf, v.value.value<std::string>());
      break;
    case 'b':
      buf += v.value.value<bool>() ? '\1' : '\0';
      break;
    case 'e':
      // A symbol is written as its positive table id alone; write puts every symbol into the table
      // before encode runs.
      encode_int(buf, strings.at(v.value.value<Symbol>().name));
      break;
    default:
      throw std::invalid_argument("argument of unknown kind");
    }
  }
  encode_int(buf, static_cast<std::int64_t>(st.sub.size()));
  for (const Statement &s : st.sub)
    encode(s, buf);
}

void BinaryWriter::write(const Statement &st) {
  std::string buf;
  if (!started) {
    buf = "__bin;\n";
    if (float_bits != 32) {
      encode_int(buf, FLT_ID);
      encode_int(buf, float_bits);
      encode_int(buf, 0);
    }
    started = true;
  }
  // Keywords first: their names and signatures may themselves be strings of
  // the table once it holds them, but are written inline before that.
  define(st, buf);
  // Reset for each statement: only a string repeated inside it, or met in an earlier one, earns a
  // table entry.
  string_uses.clear();
  symbols.clear();
  collect(st);
  auto add_string = [&](const std::string &text) {
    if (strings.count(text))
      return;
    std::uint32_t id = static_cast<std::uint32_t>(strings.size()) + 1;
    encode_int(buf, STR_ID);
    encode_int(buf, id);
    encode_int(buf, static_cast<std::int64_t>(text.size()));
    buf += text;
    encode_int(buf, 0);
    strings[text] = id;
  };
  for (const std::string &name : symbols)
    add_string(name);
  for (const auto &use : string_uses) {
    // A string met once here and never before stays inline but is remembered. If it comes again in
    // a later statement, insert fails and it joins the table then. For example, "abc" used once in
    // each of two statements is inline the first time and a table reference the second.
    if (use.second > 1 || !seen_strings.insert(use.first).second)
      add_string(use.first);
  }
  encode(st, buf);
  out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

void BinaryWriter::write_all(IO::Base &in, const std::string &source, const std::function<void()> &after_each) {
  DataFile::Parser parser(in, source);
  while (parser) {
    Statement st = parser.parse(true);
    if (!st.valid)
      break;
    // parse(true) also returns control statements; of those, only "__src" and "__end" are written.
    if (st.control && st.keyword != "__src" && st.keyword != "__end")
      continue;
    write(st);
    if (after_each)
      after_each();
  }
}

} // namespace DataTool
} // namespace Kvt
