#ifndef KVT_GL_PLATFORM_EXCEPT_H
#define KVT_GL_PLATFORM_EXCEPT_H

#include "gl/platform/framebufferstatus.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace Kvt {
namespace GL {

// The GL layer's exception classes. Each keeps its message as the what()
// text of its standard base.

// An operation refused in the object's present state; the message names it
// as "Class::method".
class invalid_operation : public std::logic_error {
public:
  explicit invalid_operation(const std::string &what) : std::logic_error(what) {}
};

// Data that doesn't fit the object it is given to; the message names the
// operation as "Class::method".
class incompatible_data : public std::logic_error {
public:
  explicit incompatible_data(const std::string &what) : std::logic_error(what) {}
};

// A pop that found a stack at its last entry.
class stack_underflow : public std::logic_error {
public:
  explicit stack_underflow(const std::string &what) : std::logic_error(what) {}
};

// A custom shader-variable definition that can't be used.
class invalid_variable_definition : public std::invalid_argument {
public:
  explicit invalid_variable_definition(const std::string &what) : std::invalid_argument(what) {}
};

// A GL feature that the context lacks; the message is the extension string.
class unsupported_extension : public std::runtime_error {
public:
  explicit unsupported_extension(const std::string &what) : std::runtime_error(what) {}
};

// A framebuffer that GL reports incomplete; the message is the status text.
class framebuffer_incomplete : public std::runtime_error {
public:
  explicit framebuffer_incomplete(FramebufferStatus status);
};

// A shader that didn't compile or a program that didn't link; the message is
// GL's info log.
class compile_error : public std::runtime_error {
public:
  explicit compile_error(const std::string &info_log) : std::runtime_error(info_log) {}
};

// A resource that couldn't be loaded: "name: message", or "name: type: what"
// from the exception that stopped it.
class resource_load_error : public std::runtime_error {
public:
  resource_load_error(const std::string &name, const std::string &message);
  resource_load_error(const std::string &name, const std::exception &error);
};

} // namespace GL
} // namespace Kvt

#endif
