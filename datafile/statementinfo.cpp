/*
 * Computes the argument block layout of a binary-form keyword: each signature character gets a
 * slot after the previous one, rounded up to its type's alignment, and string slots are counted.
 */
#include "datafile/statementinfo.h"

#include <string>

namespace Kvt {
namespace DataFile {

namespace {

// Rounds up to a multiple: offset 1 with alignment 8 gives (1 + 7) / 8 * 8 = 8.
unsigned align_up(unsigned offset, unsigned alignment) { return (offset + alignment - 1) / alignment * alignment; }

} // namespace

StatementInfo::StatementInfo(const std::string &keyword, const std::string &signature)
    : key(keyword, signature), args_size(0), string_slots(0) {
  arg_offsets.reserve(signature.size());
  for (char c : signature) {
    unsigned size = 0;
    unsigned alignment = 1;
    switch (c) {
    case 'b':
      size = sizeof(bool);
      alignment = alignof(bool);
      break;
    case 'i':
      size = sizeof(long long);
      alignment = alignof(long long);
      break;
    case 'f':
      size = sizeof(double);
      alignment = alignof(double);
      break;
    case 's':
    case 'e':
      size = sizeof(std::string);
      alignment = alignof(std::string);
      ++string_slots;
      break;
    }
    // For "bi": the bool sits at 0, args_size becomes 1, the long long is aligned to 8, and
    // args_size ends at 16.
    args_size = align_up(args_size, alignment);
    arg_offsets.push_back(args_size);
    args_size += size;
  }
}

} // namespace DataFile
} // namespace Kvt
