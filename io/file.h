#ifndef KVT_IO_FILE_H
#define KVT_IO_FILE_H

#include "io/seekable.h"

#include <string>

namespace Kvt {
namespace IO {

class BufferedFile;

// How a file opened for writing is created. Ignored when reading.
enum CreateMode : unsigned {
  // Create the file when it does not exist.
  CREATE = 1,
  // Empty an existing file.
  TRUNCATE = 2,
  // Fail when the file exists (only with CREATE, never with TRUNCATE).
  EXCLUSIVE = 4
};

inline CreateMode operator|(CreateMode a, CreateMode b) { return CreateMode(unsigned(a) | unsigned(b)); }

// A seekable stream over an operating-system file. The file closes its
// handle when destroyed, after warning the layers stacked on it.
class File : public Seekable {
public:
  // Throws file_not_found, file_already_exists, or Kvt::system_error
  // "CreateFile(<name>)" when the file can't be opened; a directory is refused
  // like any other file that can't be opened.
  File(const std::string &name, Mode mode, CreateMode create = CREATE | TRUNCATE);
  ~File() override;

  void set_block(bool block) override;
  void set_inherit(bool inherit) override;
  unsigned write(const char *data, unsigned size) override;
  unsigned read(char *buffer, unsigned size) override;
  const Handle &get_handle(Mode m) override;
  SeekOffset seek(SeekOffset offset, SeekType type) override;
  SeekOffset tell() const override;
  virtual void sync();

private:
  friend class BufferedFile;

  void open(const std::string &name, CreateMode create);

  Handle handle;
};

} // namespace IO
} // namespace Kvt

#endif
