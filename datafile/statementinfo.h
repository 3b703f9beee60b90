#ifndef KVT_DATAFILE_STATEMENTINFO_H
#define KVT_DATAFILE_STATEMENTINFO_H

#include "datafile/statement.h"

#include <string>
#include <vector>

namespace Kvt {
namespace DataFile {

// One keyword of the binary form: its key and the layout of the argument
// block that direct loading reads its statements into, computed once when
// the keyword is defined.
struct StatementInfo {
  StatementKey key;
  unsigned args_size;
  // Where each argument's slot starts in the block, one per signature
  // character.
  std::vector<unsigned> arg_offsets;
  // How many slots hold strings, which alone need constructing.
  unsigned string_slots;

  StatementInfo() : args_size(0), string_slots(0) {}
  // Slots follow each other in signature order: 'b' a bool, 'i' a long long,
  // 'f' a double, 's' and 'e' a std::string, any other character no room.
  // Each offset is rounded up to its slot type's alignment.
  StatementInfo(const std::string &keyword, const std::string &signature);
};

} // namespace DataFile
} // namespace Kvt

#endif
