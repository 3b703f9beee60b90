#ifndef KVT_GRAPHICS_IMAGELOADER_H
#define KVT_GRAPHICS_IMAGELOADER_H

#include "core/noncopyable.h"
#include "graphics/image.h"
#include "io/seekable.h"

#include <string>
#include <vector>

namespace Kvt {
namespace Graphics {

// A decoder of one image file format. The registry of loader kinds chooses
// the kind by the first bytes of the data.
class ImageLoader : private NonCopyable {
public:
  // One loader kind in the registry.
  class RegisterBase : private NonCopyable {
  public:
    virtual ~RegisterBase() {}
    // How many leading bytes detect needs.
    virtual unsigned get_signature_size() const = 0;
    virtual bool detect(const std::string &signature) const = 0;
    // A new loader over the stream, owned by the caller, or null.
    virtual ImageLoader *create(IO::Seekable &io) const = 0;

  protected:
    // Appends the kind to the registry.
    RegisterBase();
  };

  typedef std::vector<RegisterBase *> Registry;

  // Deletes the stream the loader owns, if any.
  virtual ~ImageLoader();

  // Decodes the whole picture into data, releasing what data held before.
  // Reads the stream from its start.
  virtual void load(Image::Data &data) = 0;

  // Picks the kind by the stream's first bytes and creates its loader. The
  // stream is back at its start afterwards, also when this throws; it stays
  // the caller's.
  static ImageLoader *open_io(IO::Seekable &io);
  // Opens the file for reading and hands it to the loader open_io picks.
  static ImageLoader *open_file(const std::string &filename);
  // The loader kinds, smallest signature first once open_io has run.
  static const Registry &get_registry();

protected:
  ImageLoader() = default;

  // The stream the loader owns, or null when the caller owns it.
  IO::Seekable *source = nullptr;

private:
  struct RegistryState;
  static RegistryState &get_registry_state();
};

// A loader kind that registers itself: one static Register per T, made by the
// process's static initialisation. T provides the static
// get_signature_size() and detect(signature), and a constructor from the
// stream.
template <typename T>
class RegisteredImageLoader : public ImageLoader {
public:
  class Register : public RegisterBase {
  public:
    unsigned get_signature_size() const override { return T::get_signature_size(); }
    bool detect(const std::string &signature) const override { return T::detect(signature); }
    ImageLoader *create(IO::Seekable &io) const override { return new T(io); }
  };

  static Register reg;
};

template <typename T>
typename RegisteredImageLoader<T>::Register RegisteredImageLoader<T>::reg;

} // namespace Graphics
} // namespace Kvt

#endif
