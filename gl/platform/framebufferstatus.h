#ifndef KVT_GL_PLATFORM_FRAMEBUFFERSTATUS_H
#define KVT_GL_PLATFORM_FRAMEBUFFERSTATUS_H

namespace Kvt {

class LexicalConverter;

namespace GL {

// The answer of a framebuffer completeness query: GL's names without "GL_",
// and GL's values.
enum FramebufferStatus {
  FRAMEBUFFER_COMPLETE = 0x8CD5,
  FRAMEBUFFER_INCOMPLETE_ATTACHMENT = 0x8CD6,
  FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT = 0x8CD7,
  FRAMEBUFFER_INCOMPLETE_DIMENSIONS = 0x8CD9,
  FRAMEBUFFER_INCOMPLETE_FORMATS = 0x8CDA,
  FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER = 0x8CDB,
  FRAMEBUFFER_INCOMPLETE_READ_BUFFER = 0x8CDC,
  FRAMEBUFFER_UNSUPPORTED = 0x8CDD,
  FRAMEBUFFER_INCOMPLETE_MULTISAMPLE = 0x8D56,
  FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS = 0x8DA8,
  FRAMEBUFFER_INCOMPLETE_LAYER_COUNT = 0x8DA9
};

// What is wrong, in words ("missing attachment"); a value without words,
// FRAMEBUFFER_COMPLETE included, as its number in "%#x" form.
void operator<<(LexicalConverter &conv, FramebufferStatus status);

} // namespace GL
} // namespace Kvt

#endif
