/*
 * Converts Predicate to and from text through a single name table, so writing and reading share
 * the same eight names.
 */
#include "gl/platform/predicate.h"

#include "core/enumtext.h"

namespace Kvt {
namespace GL {

namespace {

const EnumName<Predicate> predicate_names[] = {
    {"NEVER", NEVER}, {"ALWAYS", ALWAYS},   {"LESS", LESS},     {"LEQUAL", LEQUAL},
    {"EQUAL", EQUAL}, {"GREATER", GREATER}, {"GEQUAL", GEQUAL}, {"NOTEQUAL", NOTEQUAL}};

} // namespace

void operator<<(LexicalConverter &conv, Predicate p) { write_enum(conv, p, predicate_names, "Predicate"); }

void operator>>(const LexicalConverter &conv, Predicate &p) { read_enum(conv, p, predicate_names, "Predicate"); }

} // namespace GL
} // namespace Kvt
