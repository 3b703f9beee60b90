#include "io/bufferedfile.h"

#include <stdexcept>

namespace Kvt {
namespace IO {

namespace {
// Large enough that one system read serves hundreds of the small reads of a
// parser, small enough to stay in the first-level cache.
const unsigned buffer_capacity = 8192;
} // namespace

BufferedFile::BufferedFile(const std::string &name, Mode m, CreateMode create)
    : file(name, m, create), buffered(file, buffer_capacity) {
  mode = m;
  file.signal_end_of_file.connect(sigc::mem_fun(*this, &BufferedFile::file_end_of_file));
}

// Members die in reverse order: the buffer writes out into the still open
// file, then the file closes.
BufferedFile::~BufferedFile() = default;

void BufferedFile::set_block(bool block) { file.set_block(block); }

void BufferedFile::set_inherit(bool) { throw std::logic_error("BufferedFile::set_inherit"); }

const Handle &BufferedFile::get_handle(Mode) { throw std::logic_error("BufferedFile::get_handle"); }

unsigned BufferedFile::write(const char *data, unsigned size) {
  unsigned n = buffered.write(data, size);
  position += n;
  return n;
}

unsigned BufferedFile::read(char *dest, unsigned size) {
  unsigned n = buffered.read(dest, size);
  position += n;
  return n;
}

unsigned BufferedFile::put(char c) {
  unsigned n = buffered.put(c);
  position += n;
  return n;
}

bool BufferedFile::getline(std::string &line) {
  if (!buffered.getline(line))
    return false;
  position += SeekOffset(line.size()) + (buffered.line_had_newline ? 1 : 0);
  return true;
}

SeekOffset BufferedFile::seek(SeekOffset offset, SeekType type) {
  if (type == FROM_CURRENT) {
    offset += position;
    type = FROM_START;
  }
  signal_flush_required.emit();
  // The file's own seek first makes the buffer write out or drop its data.
  try {
    position = file.seek(offset, type);
  } catch (...) {
    // The dropped read-ahead has left the file ahead of our position; put it
    // back, or the next read would skip those bytes.
    try {
      file.seek(position, FROM_START);
    } catch (...) {
    }
    throw;
  }
  buffered.eof_flag = false;
  eof_flag = false;
  return position;
}

} // namespace IO
} // namespace Kvt
