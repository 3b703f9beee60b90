/*
 * Keeps the installed reporter in one file-local pointer; each reporter saves the previous one on
 * construction and restores it on destruction.
 */
#include "core/errorreporter.h"

namespace Kvt {
namespace Debug {

namespace {
ErrorReporter *installed = nullptr;
} // namespace

ErrorReporter::ErrorReporter() : previous(installed) { installed = this; }

ErrorReporter::~ErrorReporter() { installed = previous; }

ErrorReporter *ErrorReporter::get_current() { return installed; }

} // namespace Debug
} // namespace Kvt
