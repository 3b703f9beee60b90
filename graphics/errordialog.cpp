/*
 * Builds the dialog's text from an exception's dynamic type and message.
 */
#include "graphics/errordialog.h"

#include "core/demangle.h"

#include <typeinfo>

namespace Kvt {
namespace Graphics {

std::string ErrorDialog::make_text(const std::exception &error) {
  const char *name = typeid(error).name();
  // A leading '*' is skipped before demangling.
  if (*name == '*')
    ++name;
  return Debug::demangle(name) + ":\n" + error.what();
}

} // namespace Graphics
} // namespace Kvt
