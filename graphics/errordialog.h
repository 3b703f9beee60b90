#ifndef KVT_GRAPHICS_ERRORDIALOG_H
#define KVT_GRAPHICS_ERRORDIALOG_H

#include "core/errorreporter.h"

#include <exception>
#include <string>

namespace Kvt {
namespace Graphics {

// Shows an uncaught exception in a small window titled "Uncaught exception"
// and waits until it is closed (its button, Enter or Escape). The first
// display installs one for the rest of the process.
class ErrorDialog : public Debug::ErrorReporter {
public:
  ErrorDialog() = default;
  ~ErrorDialog() override = default;

  // False, so that the report goes to the console, when no display can be
  // opened.
  bool report_uncaught_exception(const std::exception &error) override;

  // "<demangled type>:\n<what>", the text the dialog shows.
  static std::string make_text(const std::exception &error);
};

} // namespace Graphics
} // namespace Kvt

#endif
