#ifndef KVT_CORE_ERRORREPORTER_H
#define KVT_CORE_ERRORREPORTER_H

#include "core/noncopyable.h"

#include <exception>

namespace Kvt {
namespace Debug {

// Shows an exception that escaped the application. Constructing a reporter
// installs it; destroying it reinstalls the one that was installed before,
// so reporters form a stack and are destroyed in reverse order.
class ErrorReporter : private NonCopyable {
public:
  ErrorReporter();
  virtual ~ErrorReporter();

  // True when the reporter has shown the error itself; false lets the
  // application write its report on the error console.
  virtual bool report_uncaught_exception(const std::exception &error) = 0;

  // The installed reporter, or null.
  static ErrorReporter *get_current();

private:
  ErrorReporter *previous;
};

} // namespace Debug
} // namespace Kvt

#endif
