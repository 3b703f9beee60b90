#include "al/bufferloader.h"

#include "al/sound.h"
#include "datafile/loaderaction.h"
#include "datafile/statement.h"
#include "io/memory.h"

#include <stdexcept>

namespace Kvt {
namespace AL {

namespace {

// "sound_data" with its one string argument.
class SoundDataAction : public DataFile::LoaderAction {
public:
  void execute(DataFile::Loader &loader, const DataFile::Statement &statement) const override
  {
    static_cast<Buffer::Loader &>(loader).sound_data(statement.args.at(0).value.value<std::string>());
  }

  void execute(DataFile::Loader &, const DataFile::ArgumentStore &) const override
  {
    // Sound data is text or binary data of any size; the data language
    // hands it over as a parsed statement.
    throw std::logic_error("Buffer::Loader::sound_data");
  }

  std::string get_signature() const override { return "s"; }
};

} // namespace

Buffer::Loader::Loader(Buffer &b) : buffer(b)
{
  add("sound_data", new SoundDataAction);
}

void Buffer::Loader::sound_data(const std::string &data)
{
  IO::Memory memory(data.data(), data.size());
  Sound sound;
  sound.load_io(memory);
  buffer.data(sound);
}

} // namespace AL
} // namespace Kvt
