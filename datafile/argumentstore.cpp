#include "datafile/argumentstore.h"

#include <new>

namespace Kvt {
namespace DataFile {

namespace {

bool is_string_slot(char c) { return c == 's' || c == 'e'; }

} // namespace

ArgumentStore::ArgumentStore(const StatementInfo &i) : info(i), data(local) {
  if (info.args_size > LOCAL_SIZE) {
    // operator new[] of char aligns for any fundamental type.
    heap.reset(new char[info.args_size]);
    data = heap.get();
  }
  // Numbers are written before they are read; only the strings need to be
  // objects from the start.
  if (!info.string_slots)
    return;
  const std::string &sig = info.key.signature;
  for (std::size_t k = 0; k < sig.size(); ++k)
    if (is_string_slot(sig[k]))
      new (data + info.arg_offsets[k]) std::string;
}

ArgumentStore::~ArgumentStore() {
  if (!info.string_slots)
    return;
  const std::string &sig = info.key.signature;
  for (std::size_t k = 0; k < sig.size(); ++k)
    if (is_string_slot(sig[k]))
      reinterpret_cast<std::string *>(data + info.arg_offsets[k])->~basic_string();
}

} // namespace DataFile
} // namespace Kvt
