#include "gl/objects/vertexarray.h"

#include "gl/objects/buffer.h"
#include "gl/platform/entrypoints.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"

#include <algorithm>
#include <cstdint>

namespace Kvt {
namespace GL {

class Mesh;

namespace {

// The mode in which the current array's GL arrays were enabled: true for the
// fixed-function client arrays.
bool current_legacy = false;

const unsigned FIRST_ATTRIBUTE_SLOT = 7;

unsigned slot_of(VertexComponent c) {
  const unsigned semantic = get_component_semantic(c);
  if (semantic == 0)
    return 0;
  if (semantic == 2)
    return 1;
  if (semantic == 3)
    return 2;
  if (semantic >= 8 && semantic < 12)
    return 3 + (semantic - 8);
  return FIRST_ATTRIBUTE_SLOT + get_component_attribute(c);
}

using Table = std::vector<VertexArray::Array>;

// The slot table that GL's arrays were last set from, kept apart from the
// current array's own: that one changes when the array is reset or
// assigned, while GL still holds the arrays of the old table.
Table applied;

const VertexArray::Array *entry(const Table *table, std::size_t i) {
  if (!table || i >= table->size() || !(*table)[i].component)
    return nullptr;
  return &(*table)[i];
}

// Whether a table feeds a generic attribute number from some slot. Position,
// normal and colour share numbers with generic attributes 0, 2 and 3, so an
// attribute that one slot gives up may be taken over by another.
// In legacy mode only the slots from FIRST_ATTRIBUTE_SLOT on are attributes.
bool feeds_attribute(const Table *table, unsigned attribute, bool legacy) {
  if (!table)
    return false;
  for (std::size_t i = legacy ? FIRST_ATTRIBUTE_SLOT : 0; i < table->size(); ++i) {
    const unsigned char c = (*table)[i].component;
    if (c && get_component_attribute(static_cast<VertexComponent>(c)) == attribute)
      return true;
  }
  return false;
}

// Points GL at the new table's components and enables or disables only the
// arrays that one table has and the other lacks. Without a new table it
// disables every array of the old one.
void set_arrays(const Table *now, const Table *old, const char *base, GLsizei stride, bool legacy) {
  const std::size_t n = std::max(now ? now->size() : 0, old ? old->size() : 0);
  unsigned client_unit = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const VertexArray::Array *ne = entry(now, i);
    const VertexArray::Array *oe = entry(old, i);
    if (!ne && !oe)
      continue;
    const VertexComponent comp = static_cast<VertexComponent>(ne ? ne->component : oe->component);
    const GLint size = static_cast<GLint>(get_component_size(comp));
    // With a buffer bound, base is null and the pointer is an offset into
    // the buffer: added as integers, since adding to a null pointer is
    // undefined.
    const void *pointer =
        ne ? reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(base) + 4 * ne->offset) : nullptr;
    if (legacy && i < FIRST_ATTRIBUTE_SLOT) {
      GLenum array;
      if (i == 0) {
        if (ne)
          glVertexPointer(size, GL_FLOAT, stride, pointer);
        array = GL_VERTEX_ARRAY;
      } else if (i == 1) {
        if (ne)
          glNormalPointer(GL_FLOAT, stride, pointer);
        array = GL_NORMAL_ARRAY;
      } else if (i == 2) {
        if (ne) {
          if (comp == COLOR4_UBYTE)
            glColorPointer(4, GL_UNSIGNED_BYTE, stride, pointer);
          else
            glColorPointer(size, GL_FLOAT, stride, pointer);
        }
        array = GL_COLOR_ARRAY;
      } else {
        // The client unit decides which texture-coordinate array is meant,
        // also when it is only disabled.
        const unsigned unit = static_cast<unsigned>(i - 3);
        if (unit != client_unit) {
          glClientActiveTexture(GL_TEXTURE0 + unit);
          client_unit = unit;
        }
        if (ne)
          glTexCoordPointer(size, GL_FLOAT, stride, pointer);
        array = GL_TEXTURE_COORD_ARRAY;
      }
      if (ne && !oe)
        glEnableClientState(array);
      else if (!ne && oe)
        glDisableClientState(array);
    } else {
      const GLuint attribute = get_component_attribute(comp);
      if (ne) {
        if (comp == COLOR4_UBYTE)
          glVertexAttribPointer(attribute, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer);
        else
          glVertexAttribPointer(attribute, size, GL_FLOAT, GL_FALSE, stride, pointer);
      }
      if (ne && !oe)
        glEnableVertexAttribArray(attribute);
      else if (!ne && oe && !feeds_attribute(now, attribute, legacy))
        glDisableVertexAttribArray(attribute);
    }
  }
  if (client_unit != 0)
    glClientActiveTexture(GL_TEXTURE0);
  if (now)
    current_legacy = legacy;
  if (old == &applied) {
    if (now)
      applied = *now;
    else
      applied.clear();
  }
}

} // namespace

VertexArray::VertexArray(const VertexFormat &f) : format(f) { build_arrays(); }

VertexArray::VertexArray(const VertexArray &other)
    : Bindable<VertexArray>(other), Bufferable(other), format(other.format), data(other.data.begin(), other.data.begin() + other.used), used(other.used), count(other.count), stride(other.stride),
      arrays(other.arrays), has_standard_components(other.has_standard_components) {}

VertexArray &VertexArray::operator=(const VertexArray &other) {
  if (this == &other)
    return *this;
  Bufferable::operator=(other);
  format = other.format;
  data.assign(other.data.begin(), other.data.begin() + other.used);
  used = other.used;
  count = other.count;
  stride = other.stride;
  arrays = other.arrays;
  has_standard_components = other.has_standard_components;
  if (buffer)
    update_offset();
  format_changed = true;
  return *this;
}

VertexArray::~VertexArray() {
  // The Bindable base would unbind too, but by then the slot table is gone.
  if (is_recorded()) {
    set_arrays(nullptr, &applied, nullptr, 0, current_legacy);
    set_current(nullptr);
  }
}

void VertexArray::build_arrays() {
  stride = format.stride();
  has_standard_components = false;
  arrays.clear();
  unsigned offset = 0;
  for (unsigned char code : format) {
    const VertexComponent c = static_cast<VertexComponent>(code);
    const unsigned slot = slot_of(c);
    if (slot >= 4 && slot < FIRST_ATTRIBUTE_SLOT) {
      static Require multitexture(ARB_multitexture);
    } else if (slot >= FIRST_ATTRIBUTE_SLOT) {
      static Require vertex_shader(ARB_vertex_shader);
    }
    if (arrays.size() < slot + 1)
      arrays.resize(slot + 1);
    arrays[slot].component = code;
    arrays[slot].offset = static_cast<unsigned char>(offset);
    offset += get_component_size(c);
    if (code < ATTRIB1)
      has_standard_components = true;
  }
}

void VertexArray::reset(const VertexFormat &f) {
  // Checked on a copy first, so that a refused format leaves the array as
  // it was.
  VertexArray check(f);
  format = f;
  used = 0;
  count = 0;
  stride = check.stride;
  arrays = check.arrays;
  has_standard_components = check.has_standard_components;
  if (buffer)
    update_offset();
  // GL still holds the arrays of the old format: the next apply must set
  // them even when the data was uploaded.
  format_changed = true;
}

void VertexArray::clear() {
  used = 0;
  count = 0;
  if (buffer)
    update_offset();
}

void VertexArray::reserve(unsigned n) {
  const std::size_t floats = static_cast<std::size_t>(n) * stride;
  if (floats > data.size())
    data.resize(floats);
}

float *VertexArray::modify(unsigned i) {
  dirty = true;
  return data.data() + static_cast<std::size_t>(i) * stride;
}

void VertexArray::apply(bool legacy) const {
  if (format.empty() || Bindable<Mesh>::current())
    throw invalid_operation("VertexArray::apply");
  const VertexArray *cur = current();
  if (cur && current_legacy != legacy) {
    set_arrays(nullptr, &applied, nullptr, 0, current_legacy);
    set_current(nullptr);
    cur = nullptr;
  }
  if (legacy) {
    if (has_standard_components) {
      static Require legacy_features(KVT_legacy_features);
    }
  } else {
    static Require vertex_shader(ARB_vertex_shader);
  }
  const char *base = buffer ? reinterpret_cast<const char *>(static_cast<std::uintptr_t>(offset))
                            : reinterpret_cast<const char *>(data.data());
  if (cur == this && !format_changed && base == applied_base && buffer == applied_buffer) {
    // GL's arrays still point where the vertices are: at most new data
    // goes up. Client memory is read at each draw.
    if (buffer && dirty)
      refresh();
    return;
  }
  set_current(this);
  // Unbinds at once for client memory; a bound buffer is unbound again at
  // the end, also when the upload throws.
  ScopedBind<Buffer> bind(buffer, ARRAY_BUFFER);
  if (buffer && dirty)
    refresh();
  if (!cur)
    applied.clear();
  set_arrays(&arrays, &applied, base, static_cast<GLsizei>(stride * 4), legacy);
  applied_base = base;
  applied_buffer = buffer;
  format_changed = false;
}

void VertexArray::unbind() {
  const VertexArray *cur = current();
  if (!cur)
    return;
  set_current(nullptr);
  set_arrays(nullptr, &applied, nullptr, 0, current_legacy);
}

} // namespace GL
} // namespace Kvt
