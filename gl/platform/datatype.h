#ifndef KVT_GL_PLATFORM_DATATYPE_H
#define KVT_GL_PLATFORM_DATATYPE_H

namespace Kvt {

class LexicalConverter;

namespace GL {

// The component type of pixel and index data, by its GL name without "GL_"
// and with GL's value; handed to GL unchanged.
// Fixed to unsigned so that any GL type value can be held and passed on.
enum DataType : unsigned {
  BYTE = 0x1400,
  UNSIGNED_BYTE = 0x1401,
  SHORT = 0x1402,
  UNSIGNED_SHORT = 0x1403,
  INT = 0x1404,
  UNSIGNED_INT = 0x1405,
  FLOAT = 0x1406,
  HALF_FLOAT = 0x140B
};

// Bytes of one value of the type; std::invalid_argument "get_type_size" for
// a value without a name here.
unsigned get_type_size(DataType type);

// Text form: the GL name without "GL_", or "DataType(0x...)" for a value
// without one. Input takes only the names, exactly.
void operator<<(LexicalConverter &conv, DataType type);
void operator>>(const LexicalConverter &conv, DataType &type);

} // namespace GL
} // namespace Kvt

#endif
