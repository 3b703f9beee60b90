#include "graphics/imageloader.h"

#include "graphics/bmploader.h"
#include "graphics/jpegloader.h"
#include "graphics/pngloader.h"
#include "io/bufferedfile.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Kvt {
namespace Graphics {

struct ImageLoader::RegistryState {
  Registry kinds;
  bool unsorted = false;
};

// The kinds register themselves from static initialisers in their own files.
// A program that only loads images names none of those files, so a static
// library would leave them out of it; naming the registrations here brings
// them in wherever the registry is.
[[maybe_unused]] static const ImageLoader::RegisterBase *const linked_kinds[] = {
    &RegisteredImageLoader<BmpLoader>::reg,
    &RegisteredImageLoader<JpegLoader>::reg,
    &RegisteredImageLoader<PngLoader>::reg,
};

ImageLoader::RegistryState &ImageLoader::get_registry_state() {
  // Made on first use, so that registrations running in any order during
  // static initialisation all find it.
  static RegistryState state;
  return state;
}

ImageLoader::RegisterBase::RegisterBase() {
  RegistryState &state = get_registry_state();
  state.kinds.push_back(this);
  state.unsorted = true;
}

ImageLoader::~ImageLoader() { delete source; }

const ImageLoader::Registry &ImageLoader::get_registry() { return get_registry_state().kinds; }

namespace {

std::string hex_bytes(const char *bytes, unsigned count) {
  std::string text;
  for (unsigned i = 0; i < count; ++i) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", unsigned(static_cast<unsigned char>(bytes[i])));
    if (i)
      text += ' ';
    text += digits;
  }
  return text;
}

} // namespace

ImageLoader *ImageLoader::open_io(IO::Seekable &io) {
  RegistryState &state = get_registry_state();
  if (state.unsorted) {
    state.unsorted = false;
    std::stable_sort(state.kinds.begin(), state.kinds.end(),
                     [](const RegisterBase *a, const RegisterBase *b) {
                       return a->get_signature_size() < b->get_signature_size();
                     });
  }
  if (state.kinds.empty())
    throw unsupported_image_format("no loaders");

  std::unique_ptr<ImageLoader> loader;
  std::string signature(state.kinds.back()->get_signature_size(), '\0');
  unsigned got = 0;
  try {
    // Loaders decode from the start of the data, so the kind is chosen by
    // the first bytes too, wherever the stream stood.
    io.seek(0, IO::FROM_START);
    // A stream may deliver a block in pieces; only the end of the data
    // leaves the signature short.
    while (got < signature.size()) {
      unsigned n = io.read(&signature[got], unsigned(signature.size()) - got);
      if (n == 0)
        break;
      got += n;
    }
    for (const RegisterBase *kind : state.kinds) {
      if (kind->detect(signature)) {
        loader.reset(kind->create(io));
        if (loader)
          break;
      }
    }
  } catch (...) {
    // The stream goes back to its start on every path; during a failure the
    // first error is the one to report.
    try {
      io.seek(0, IO::FROM_START);
    } catch (...) {
    }
    throw;
  }
  io.seek(0, IO::FROM_START);
  if (!loader)
    throw unsupported_image_format(hex_bytes(signature.data(), got));
  return loader.release();
}

ImageLoader *ImageLoader::open_file(const std::string &filename) {
  std::unique_ptr<IO::Seekable> file(new IO::BufferedFile(filename, IO::READ));
  ImageLoader *loader;
  try {
    loader = open_io(*file);
  } catch (const unsupported_image_format &e) {
    throw unsupported_image_format(filename + ": " + e.what());
  }
  loader->source = file.release();
  return loader;
}

} // namespace Graphics
} // namespace Kvt
