/*
 * Turns GL blending on and off and gives blend factors a text form. Each Blend holds an equation
 * and two factors; bind sends them only when set_current(this) returns true, and the header says
 * that binding the blend already in effect sends nothing. unbind disables blending only when
 * set_current(nullptr) returns true. The constructor with an equation checks the extension its
 * equation needs, and three presets are shared function-local objects.
 */
#include "gl/platform/blend.h"

#include "gl/platform/entrypoints.h"
#include "gl/platform/extensions.h"

#include "core/enumtext.h"

namespace Kvt {
namespace GL {

namespace {

// write_enum and read_enum both search this one table, so a factor added to the enum needs an
// entry here to get a name.
const EnumName<BlendFactor> factor_names[] = {{"ZERO", ZERO},
                                              {"ONE", ONE},
                                              {"SRC_COLOR", SRC_COLOR},
                                              {"ONE_MINUS_SRC_COLOR", ONE_MINUS_SRC_COLOR},
                                              {"SRC_ALPHA", SRC_ALPHA},
                                              {"ONE_MINUS_SRC_ALPHA", ONE_MINUS_SRC_ALPHA},
                                              {"DST_COLOR", DST_COLOR},
                                              {"ONE_MINUS_DST_COLOR", ONE_MINUS_DST_COLOR},
                                              {"DST_ALPHA", DST_ALPHA},
                                              {"ONE_MINUS_DST_ALPHA", ONE_MINUS_DST_ALPHA},
                                              {"CONSTANT_COLOR", CONSTANT_COLOR},
                                              {"ONE_MINUS_CONSTANT_COLOR", ONE_MINUS_CONSTANT_COLOR},
                                              {"CONSTANT_ALPHA", CONSTANT_ALPHA},
                                              {"ONE_MINUS_CONSTANT_ALPHA", ONE_MINUS_CONSTANT_ALPHA}};

} // namespace

void operator<<(LexicalConverter &conv, BlendFactor f) { write_enum(conv, f, factor_names, "BlendFactor"); }

void operator>>(const LexicalConverter &conv, BlendFactor &f) { read_enum(conv, f, factor_names, "BlendFactor"); }

Blend::Blend() : equation(FUNC_ADD), src(ONE), dst(ZERO) {}

Blend::Blend(BlendFactor src_, BlendFactor dst_) : equation(FUNC_ADD), src(src_), dst(dst_) {}

Blend::Blend(BlendEquation equation_, BlendFactor src_, BlendFactor dst_) : equation(equation_), src(src_), dst(dst_) {
  if (equation == MIN || equation == MAX) {
    // The Require is static, so the check runs at the first MIN or MAX blend built. If it throws,
    // the static counts as not yet made and the next such construction checks again. FUNC_ADD
    // needs no extension.
    static Require minmax(EXT_blend_minmax);
  } else if (equation == FUNC_SUBTRACT || equation == FUNC_REVERSE_SUBTRACT) {
    static Require subtract(EXT_blend_subtract);
  }
}

void Blend::bind() const {
  if (!set_current(this))
    return;
  glEnable(GL_BLEND);
  // The equation's entry point comes with the min/max extension.
  if (EXT_blend_minmax)
    Kvt::GL::glBlendEquation(equation);
  // One pair of factors serves both colour and alpha.
  glBlendFunc(src, dst);
}

void Blend::unbind() {
  if (set_current(nullptr))
    glDisable(GL_BLEND);
}

const Blend &Blend::alpha() {
  // Transparency: with a source alpha of 0.25, the result is a quarter of the source plus three
  // quarters of the destination.
  static Blend b(FUNC_ADD, SRC_ALPHA, ONE_MINUS_SRC_ALPHA);
  return b;
}

const Blend &Blend::additive() {
  // Sums source and destination, so overlapping draws brighten towards white.
  static Blend b(FUNC_ADD, ONE, ONE);
  return b;
}

const Blend &Blend::additive_alpha() {
  static Blend b(FUNC_ADD, SRC_ALPHA, ONE);
  return b;
}

} // namespace GL
} // namespace Kvt
