#ifndef KVT_GL_PROGRAMS_UNIFORMBLOCK_H
#define KVT_GL_PROGRAMS_UNIFORMBLOCK_H

#include "gl/objects/bufferable.h"
#include "gl/programs/program.h"
#include "gl/programs/uniform.h"

#include <memory>
#include <utility>
#include <vector>

namespace Kvt {
namespace GL {

class BufferRange;
class Uniform;

// The values of one uniform block, in one of two forms: the default-block
// form maps uniform locations to values and uploads them with the glUniform
// calls; the buffer form is a byte image of the block's layout that lives in
// a range of a uniform buffer and is bound to the block's binding point.
class UniformBlock : public Bufferable {
public:
  // The default-block form.
  UniformBlock();
  // The buffer form: size zero bytes. std::invalid_argument
  // "UniformBlock::UniformBlock" for size 0.
  explicit UniformBlock(unsigned size);
  ~UniformBlock() override;
  UniformBlock(const UniformBlock &) = delete;
  UniformBlock &operator=(const UniformBlock &) = delete;

  bool is_buffer_form() const { return size != 0; }

  // Default form only (invalid_operation "UniformBlock::attach" otherwise):
  // the value, not owned, is applied at the location from now on.
  void attach(int location, const Uniform &value);
  // Buffer form: the value is stored into the image at the info's offset;
  // std::out_of_range "UniformBlock::attach" when it would reach past the
  // image.
  // Default form: as attach(info.location, value).
  void attach(const Program::UniformInfo &info, const Uniform &value);
  // Default form: forgets every attached value.
  void detach_all() { uniforms.clear(); }

  // Default form with a negative index: every value, in location order, to
  // its location. Buffer form with an index of 0 or more: uploads the image
  // when it changed, and binds the block's range to the index.
  // invalid_operation "UniformBlock::apply" on a mismatch or for a buffer
  // block in no buffer.
  void apply(int index) const {
    // The values of a default-form block, inline: a frame applies many.
    if (!size && index < 0) {
      for (const auto &entry : uniforms)
        entry.second->apply(entry.first);
      return;
    }
    apply_buffer(index);
  }

  const std::vector<unsigned char> &get_data() const { return data; }

  unsigned get_data_size() const override { return size; }
  const void *get_data_pointer() const override { return data.data(); }
  unsigned get_alignment() const override;

private:
  // By location; a sorted vector, as it is walked on every apply.
  std::vector<std::pair<int, const Uniform *>> uniforms;
  unsigned size = 0;
  std::vector<unsigned char> data;
  mutable std::unique_ptr<BufferRange> buf_range;

  void set_value(int location, const Uniform &value);
  void apply_buffer(int index) const;
  void offset_changed() override;
  void upload_data(char *target) const override;
};

} // namespace GL
} // namespace Kvt

#endif
