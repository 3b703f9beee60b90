/*
 * Turns a completeness status into the words that framebuffer_incomplete carries as its message.
 */
#include "gl/platform/framebufferstatus.h"

#include "core/formatter.h"
#include "core/lexicalconverter.h"

namespace Kvt {
namespace GL {

void operator<<(LexicalConverter &conv, FramebufferStatus status) {
  // Every failing status has its own case and returns. FRAMEBUFFER_COMPLETE breaks out so that it,
  // like any value GL might return outside the enum, reaches the numeric form below.
  switch (status) {
  case FRAMEBUFFER_INCOMPLETE_ATTACHMENT: conv.set_result("incomplete attachment"); return;
  case FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: conv.set_result("missing attachment"); return;
  case FRAMEBUFFER_INCOMPLETE_DIMENSIONS: conv.set_result("mismatched attachment dimensions"); return;
  case FRAMEBUFFER_INCOMPLETE_FORMATS: conv.set_result("mismatched attachment formats"); return;
  case FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: conv.set_result("missing draw buffer attachment"); return;
  case FRAMEBUFFER_INCOMPLETE_READ_BUFFER: conv.set_result("missing read buffer attachment"); return;
  case FRAMEBUFFER_UNSUPPORTED: conv.set_result("unsupported"); return;
  case FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: conv.set_result("mismatched attachment sample counts"); return;
  case FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: conv.set_result("mismatched attachment layering"); return;
  case FRAMEBUFFER_INCOMPLETE_LAYER_COUNT: conv.set_result("mismatched attachment layer counts"); return;
  case FRAMEBUFFER_COMPLETE: break;
  }
  // For example, FRAMEBUFFER_COMPLETE (0x8CD5) comes out in "%#x" form rather than as words. A
  // status reaching this line should not be read as a known failure.
  conv.set_result(format("%#x", static_cast<unsigned>(status)));
}

} // namespace GL
} // namespace Kvt
