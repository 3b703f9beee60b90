#ifndef KVT_GL_OBJECTS_BATCH_H
#define KVT_GL_OBJECTS_BATCH_H

#include "datafile/objectloader.h"
#include "gl/objects/bufferable.h"
#include "gl/objects/primitivetype.h"
#include "gl/platform/datatype.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Kvt {
namespace GL {

// Vertex indices of one primitive type, stored in the narrowest index type
// that holds them: bytes up to 254, shorts up to 65534, ints beyond (the
// all-ones value of each type is its primitive-restart index). It widens
// itself in place as larger indices arrive. Other batches of its type can be
// joined on, so that many strips draw in one call: with primitive restart
// where the GL has it, with degenerate indices for triangle and quad strips
// where it hasn't. A block of a shared element buffer, or in client memory.
class Batch : public Bufferable {
public:
  // The "indices" statement of item files: any number of unsigned integers,
  // appended in order.
  class Loader : public DataFile::ObjectLoader<Batch> {
  public:
    explicit Loader(Batch &batch);

  private:
    void indices(const std::vector<unsigned> &list);
  };

  explicit Batch(PrimitiveType type);
  // A copy belongs to no buffer.
  Batch(const Batch &other);
  Batch &operator=(const Batch &other);
  ~Batch() override;

  // Converts the stored indices in place; restart indices become the new
  // type's. std::invalid_argument "Batch::set_data_type" for a type that is
  // not UNSIGNED_BYTE, UNSIGNED_SHORT or UNSIGNED_INT;
  // Kvt::GL::invalid_operation "Batch::set_data_type" when the largest index
  // doesn't fit. The batch is unchanged when it throws.
  void set_data_type(DataType type);

  // One index. 0xFFFFFFFF is the restart index of int batches and can't be
  // stored: std::out_of_range "Batch::append", batch unchanged.
  // Inline: immediate drawing appends every index of every primitive.
  Batch &append(unsigned index) {
    if (index == REFUSED_INDEX)
      refuse_append();
    store(index);
    changed();
    return *this;
  }
  // Every index in order, refused as a whole like one index.
  Batch &append(const std::vector<unsigned> &indices);
  // Joins the other batch's indices on. Independent primitives are
  // concatenated; strips, fans and loops are joined with a restart index
  // where the GL offers primitive restart, and triangle and quad strips with
  // degenerate indices where it doesn't. Restart indices of the other batch
  // stay restarts. std::invalid_argument "Batch::append" for another
  // primitive type; Kvt::GL::unsupported_extension when a line strip, line
  // loop or fan can't be joined. The batch is unchanged when it throws.
  Batch &append(const Batch &other);
  // Whether a batch of that type can be joined on.
  bool can_append(PrimitiveType type) const;
  // Drops every index, keeping the primitive and index types and the room.
  void clear();

  // Bytes per index.
  unsigned get_index_size() const { return data_type == UNSIGNED_SHORT ? 2 : data_type == UNSIGNED_INT ? 4 : 1; }
  // Stored values, restart indices included.
  unsigned size() const {
    // A shift, not a division: draws ask for the count every time.
    const unsigned shift = data_type == UNSIGNED_SHORT ? 1 : data_type == UNSIGNED_INT ? 2 : 0;
    return static_cast<unsigned>(bytes >> shift);
  }
  // The i-th stored value (i below size()), restart indices included.
  unsigned get_index(unsigned i) const;
  PrimitiveType get_type() const { return type; }
  DataType get_data_type() const { return data_type; }
  // Of the ordinary indices; both 0 while the batch is empty.
  unsigned get_min_index() const { return min_index; }
  unsigned get_max_index() const { return max_index; }
  // Whether restart indices are stored.
  bool has_restart() const { return restart; }

  // Draws the batch, switching primitive restart as it needs: on with its
  // index for a batch that holds restart indices, off only for a batch whose
  // largest index reaches the current restart index.
  void draw() const;

  // Sets the process-wide restart state: an index enables restart with it,
  // 0 disables it.
  static void set_restart_index(unsigned index);
  // The restart index GL was last given, or 0 while restart is off.
  static unsigned get_restart_index();
  // Whether the context offers primitive restart.
  static bool is_restart_available();

  unsigned get_data_size() const override { return static_cast<unsigned>(bytes); }
  const void *get_data_pointer() const override { return words.data(); }
  unsigned get_alignment() const override { return get_index_size(); }

private:
  // The restart index of int batches, which no batch stores as an index.
  static constexpr unsigned REFUSED_INDEX = 0xFFFFFFFFu;

  PrimitiveType type;
  DataType data_type = UNSIGNED_BYTE;
  // The indices back to back in the machine's byte order, packed into words
  // so that an int index goes in with one push_back; bytes counts the used
  // part.
  std::vector<std::uint32_t> words;
  std::size_t bytes = 0;
  unsigned min_index = 0;
  unsigned max_index = 0;
  bool restart = false;

  unsigned char *byte_data() { return reinterpret_cast<unsigned char *>(words.data()); }
  const unsigned char *byte_data() const { return reinterpret_cast<const unsigned char *>(words.data()); }
  void resize_bytes(std::size_t n);
  void store(unsigned index);
  void store_restart();
  void convert(DataType to);
  void changed();
  [[noreturn]] static void refuse_append();
};

inline void Batch::store(unsigned index) {
  if (!bytes)
    min_index = max_index = index;
  else if (index < min_index)
    min_index = index;
  else if (index > max_index)
    max_index = index;
  // Widened only when the largest index no longer fits; a batch already
  // wide enough stays as it is.
  if (max_index > 254 && data_type != UNSIGNED_INT && (max_index > 65534 || data_type == UNSIGNED_BYTE))
    convert(max_index > 65534 ? UNSIGNED_INT : UNSIGNED_SHORT);
  if (data_type == UNSIGNED_INT) {
    // Every index so far took a whole word.
    words.push_back(index);
    bytes += 4;
    return;
  }
  if (bytes % 4 == 0)
    words.push_back(0);
  if (data_type == UNSIGNED_BYTE) {
    byte_data()[bytes] = static_cast<unsigned char>(index);
    bytes += 1;
  } else {
    const std::uint16_t v = static_cast<std::uint16_t>(index);
    std::memcpy(byte_data() + bytes, &v, 2);
    bytes += 2;
  }
}

inline void Batch::changed() {
  if (buffer)
    update_offset();
  dirty = true;
}

} // namespace GL
} // namespace Kvt

#endif
