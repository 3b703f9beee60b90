#ifndef KVT_GL_OBJECTS_BUFFERABLE_H
#define KVT_GL_OBJECTS_BUFFERABLE_H

#include "core/noncopyable.h"

namespace Kvt {
namespace GL {

class Buffer;

// A block of data that lives in a buffer shared with other blocks. The
// blocks of one buffer form a chain, laid out back to back in chain order,
// each at an offset rounded up to its alignment. A block uploads itself on
// demand and grows the buffer when the chain has outgrown it. The chain owns
// nothing: each block belongs to its owner.
class Bufferable {
public:
  // Fills a mapped buffer from any thread: constructed and destroyed on the
  // GL thread (they map and unmap), upload_data anywhere. The owners must
  // leave the chain and its data alone meanwhile.
  class AsyncUpdater : private NonCopyable {
  public:
    explicit AsyncUpdater(const Bufferable &block);
    // Unmaps; when GL reports the contents lost, every block of the buffer is
    // dirty again.
    ~AsyncUpdater();

    // Writes the block, and the other dirty blocks of its chain (all of them
    // after the buffer grew), leaving them clean. When the buffer couldn't be
    // mapped nothing is written and the blocks stay dirty for their next
    // refresh.
    void upload_data();

  private:
    const Bufferable *block;
    char *mapped = nullptr;
    bool buffer_resized = false;
  };

  virtual ~Bufferable();

  // Puts the block into the buffer's chain right after prev, or at the head
  // of a chain of its own when prev is null, or into no buffer when buffer
  // is null. std::invalid_argument "Bufferable::use_buffer" when prev is in
  // another buffer or is this block.
  void use_buffer(Buffer *buffer, Bufferable *prev = nullptr);

  Buffer *get_buffer() const { return buffer; }
  unsigned get_offset() const { return offset; }
  bool is_dirty() const { return dirty; }
  Bufferable *get_next() const { return next; }
  Bufferable *get_prev() const { return prev; }

  // Uploads the block now, growing the buffer first when the chain has
  // outgrown it. A block uploaded again into a buffer of static contents
  // first makes the buffer's store anew as dynamic. Callers test is_dirty
  // first.
  void refresh() const;
  // Null when the block is clean or in no buffer; else a new updater owned
  // by the caller.
  AsyncUpdater *create_async_updater() const;

  virtual unsigned get_data_size() const = 0;
  virtual const void *get_data_pointer() const = 0;
  // The alignment of the block's offset in bytes.
  virtual unsigned get_alignment() const { return 1; }

protected:
  Bufferable() = default;
  // A copy belongs to no buffer: one place in a chain can't be held by two
  // blocks. Owners copy their blocks while they are in no buffer.
  Bufferable(const Bufferable &) {}
  // The block keeps its own place; its data is about to change, so it is
  // dirty, and an owner whose data size changes calls update_offset.
  Bufferable &operator=(const Bufferable &) {
    dirty = true;
    return *this;
  }

  // Called after the layout gave the block a new offset.
  virtual void offset_changed() {}
  // Writes the block's data at target (mapped memory), or into the buffer at
  // the block's offset when target is null.
  virtual void upload_data(char *target) const;

  // Lays the chain out again from this block on; owners call it when their
  // data size changes.
  void update_offset();

  Buffer *buffer = nullptr;
  unsigned offset = 0;
  mutable bool dirty = false;
  // Uploaded into the current buffer at least once.
  mutable bool uploaded = false;

private:
  Bufferable *next = nullptr;
  Bufferable *prev = nullptr;

  bool resize_buffer() const;
  void unlink();
  void leave_chain();
  const Bufferable *last_in_chain() const;
};

} // namespace GL
} // namespace Kvt

#endif
