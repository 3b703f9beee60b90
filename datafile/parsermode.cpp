/*
 * Default bodies for ParserMode's optional hooks: control statements are ignored, and look-ahead
 * and direct loading report themselves unavailable.
 */
#include "datafile/parsermode.h"

namespace Kvt {
namespace DataFile {

void ParserMode::process_control_statement(const Statement &) {}

const StatementKey *ParserMode::peek(unsigned) { return nullptr; }

bool ParserMode::parse_and_load(unsigned, Loader &, const LoaderAction &) { return false; }

} // namespace DataFile
} // namespace Kvt
