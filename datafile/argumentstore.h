#ifndef KVT_DATAFILE_ARGUMENTSTORE_H
#define KVT_DATAFILE_ARGUMENTSTORE_H

#include "core/noncopyable.h"
#include "datafile/statementinfo.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Kvt {
namespace DataFile {

// The argument block of one statement in direct loading, laid out by its
// keyword's StatementInfo. Lives only while the statement's action runs.
class ArgumentStore : private NonCopyable {
public:
  // Every 's' and 'e' slot starts as an empty string.
  explicit ArgumentStore(const StatementInfo &info);
  ~ArgumentStore();

  const StatementInfo &get_info() const { return info; }

  // The slot of an argument as the type its signature character stores:
  // bool for 'b', long long for 'i', double for 'f', std::string for 's'
  // and 'e'.
  template <typename T>
  T &get(unsigned index) {
    return *reinterpret_cast<T *>(data + info.arg_offsets[index]);
  }
  template <typename T>
  const T &get(unsigned index) const {
    return *reinterpret_cast<const T *>(data + info.arg_offsets[index]);
  }

private:
  // Blocks up to this size need no allocation: statements of a few numbers
  // and strings are by far the most common.
  static constexpr std::size_t LOCAL_SIZE = 192;

  const StatementInfo &info;
  alignas(std::max_align_t) char local[LOCAL_SIZE];
  std::unique_ptr<char[]> heap;
  char *data;
};

} // namespace DataFile
} // namespace Kvt

#endif
