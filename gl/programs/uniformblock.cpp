#include "gl/programs/uniformblock.h"

#include "gl/objects/bufferrange.h"
#include "gl/platform/except.h"
#include "gl/platform/extension.h"
#include "gl/platform/extensions.h"
#include "gl/programs/uniform.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Kvt {
namespace GL {

UniformBlock::UniformBlock() { static Require objects(ARB_shader_objects); }

UniformBlock::UniformBlock(unsigned s) : size(s), data(s, 0) {
  static Require ubo(ARB_uniform_buffer_object);
  if (!size)
    throw std::invalid_argument("UniformBlock::UniformBlock");
}

// Leaving the chain (Bufferable's destructor) needs nothing of this class,
// and the range unbinds itself when it goes.
UniformBlock::~UniformBlock() = default;

void UniformBlock::attach(int location, const Uniform &value) {
  if (size)
    throw invalid_operation("UniformBlock::attach");
  set_value(location, value);
}

void UniformBlock::set_value(int location, const Uniform &value) {
  auto i = std::lower_bound(uniforms.begin(), uniforms.end(), location,
                            [](const std::pair<int, const Uniform *> &e, int l) { return e.first < l; });
  if (i != uniforms.end() && i->first == location)
    i->second = &value;
  else
    uniforms.insert(i, std::make_pair(location, &value));
}

void UniformBlock::attach(const Program::UniformInfo &info, const Uniform &value) {
  if (size) {
    // A value of another shape than the member (a vector given for a float
    // at the block's end) must not write past the image.
    if (info.location < 0 || value.get_store_extent(info) > size - std::min<unsigned>(size, info.location))
      throw std::out_of_range("UniformBlock::attach");
    value.store(info, data.data() + info.location);
    dirty = true;
  } else
    set_value(info.location, value);
}

void UniformBlock::apply_buffer(int index) const {
  if ((size != 0) != (index >= 0))
    throw invalid_operation("UniformBlock::apply");
  if (!buffer)
    throw invalid_operation("UniformBlock::apply");
  if (dirty)
    refresh();
  // A range first made by an upload through another block's refresh.
  if (!buf_range)
    buf_range.reset(new BufferRange(*buffer, offset, size));
  buf_range->bind_to(UNIFORM_BUFFER, static_cast<unsigned>(index));
}

unsigned UniformBlock::get_alignment() const { return BufferRange::get_uniform_buffer_alignment(); }

void UniformBlock::offset_changed() { buf_range.reset(); }

void UniformBlock::upload_data(char *target) const {
  if (!buf_range)
    buf_range.reset(new BufferRange(*buffer, offset, size));
  if (target)
    std::memcpy(target, data.data(), size);
  else
    buf_range->data(data.data());
}

} // namespace GL
} // namespace Kvt
