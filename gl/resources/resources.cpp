#include "gl/resources/resources.h"

namespace Kvt {
namespace GL {

Resources::Resources() {
  // Asked before any source a derived collection adds.
  add_source(get_builtins());
}

Resources::~Resources() = default;

DataFile::BuiltinSource &Resources::get_builtins() {
  static DataFile::BuiltinSource builtins;
  return builtins;
}

} // namespace GL
} // namespace Kvt
