/*
 * Builds the messages of the exception classes whose text is composed rather than passed through.
 */
#include "gl/platform/except.h"

#include "core/demangle.h"
#include "core/formatter.h"
#include "core/lexicalconverter.h"

#include <typeinfo>

namespace Kvt {
namespace GL {

framebuffer_incomplete::framebuffer_incomplete(FramebufferStatus status)
    : std::runtime_error(lexical_cast<std::string>(status)) {}

resource_load_error::resource_load_error(const std::string &name, const std::string &message)
    : std::runtime_error(format("%s: %s", name, message)) {}

resource_load_error::resource_load_error(const std::string &name, const std::exception &error)
    : std::runtime_error(format("%s: %s: %s", name, Debug::demangle(typeid(error).name()), std::string(error.what()))) {}

} // namespace GL
} // namespace Kvt
