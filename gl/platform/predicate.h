#ifndef KVT_GL_PLATFORM_PREDICATE_H
#define KVT_GL_PLATFORM_PREDICATE_H

namespace Kvt {

class LexicalConverter;

namespace GL {

// A comparison of depth or texture values, with GL's values.
enum Predicate {
  NEVER = 0x200,
  LESS = 0x201,
  EQUAL = 0x202,
  LEQUAL = 0x203,
  GREATER = 0x204,
  NOTEQUAL = 0x205,
  GEQUAL = 0x206,
  ALWAYS = 0x207
};

// The name, or "Predicate(0x...)" for a value without one.
void operator<<(LexicalConverter &conv, Predicate p);
// Exactly the eight names; else Kvt::lexical_error "conversion of '<text>' to
// Predicate".
void operator>>(const LexicalConverter &conv, Predicate &p);

} // namespace GL
} // namespace Kvt

#endif
