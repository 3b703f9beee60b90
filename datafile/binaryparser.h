#ifndef KVT_DATAFILE_BINARYPARSER_H
#define KVT_DATAFILE_BINARYPARSER_H

#include "datafile/binfloat.h"
#include "datafile/parsermode.h"
#include "datafile/statementinfo.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Kvt {
namespace DataFile {

// The binary form: keyword ids and a string table that the stream itself
// declares, variable-length integers and floats of a width the stream
// chooses. The only mode that loads directly: the arguments of a statement
// go straight into an argument block for its action, without building a
// Statement.
//
// Every size and count read from the data is checked against the input
// that remains, so truncated or hostile data fails with a data_error
// instead of allocating or looping by an unchecked number.
class BinaryParser : public ParserMode {
public:
  BinaryParser(ParserInput &in, const std::string &source);
  ~BinaryParser() override;

  Statement parse() override;
  // Carries out "__kwd", "__str" and "__flt"; ignores any other keyword.
  void process_control_statement(const Statement &statement) override;
  const StatementKey *peek(unsigned level) override;
  bool parse_and_load(unsigned level, Loader &loader, const LoaderAction &action) override;

  // The counts of substatements left at each open level of direct loading,
  // outermost first.
  const std::vector<std::int32_t> &get_nesting() const { return nesting; }

  std::int64_t read_int();
  double read_float();
  bool read_bool();
  std::string read_string();
  const std::string &read_symbol();

private:
  typedef std::map<std::int32_t, std::unique_ptr<StatementInfo>> KeywordTable;

  std::int64_t next_int();
  std::int64_t read_int_long();
  double next_float();
  double read_float_long();
  // Leaves the levels deeper than the given one, skipping what is left of
  // them; false when the level has no statements left.
  bool leave_levels(unsigned level);
  // Appends n raw bytes to out, failing when the input ends first.
  void read_bytes(std::string &out, std::uint32_t n);
  void read_string(std::string &out);
  int read_byte();
  std::uint32_t read_count();
  const StatementInfo &lookup_keyword(std::int32_t id) const;
  // The id that starts a statement; false at the end of the input.
  bool read_id(std::int32_t &id);
  // A statement at a depth of blocks below the current level, without its
  // keyword id when that has been read already.
  bool parse(Statement &st, unsigned depth);
  [[noreturn]] void fail(const std::string &message) const;
  [[noreturn]] void truncated() const;

  KeywordTable keywords;
  std::map<std::uint32_t, std::string> strings;
  const StatementInfo *pending;
  unsigned float_bits;
  unsigned float_bytes;
  BinFloat::Info float_info;
  std::vector<std::int32_t> nesting;
  // Definitions replaced while an action runs: its argument block still
  // refers to them.
  std::vector<std::unique_ptr<StatementInfo>> retired;
  unsigned running_actions;
  // The entries of the small ids, which carry nearly every statement, found
  // without a search of the table.
  static constexpr std::size_t FAST_IDS = 128;
  const StatementInfo *fast_keywords[FAST_IDS];
};

} // namespace DataFile
} // namespace Kvt

#endif
