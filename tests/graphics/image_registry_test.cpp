// Loader kinds registered by a program of its own, next to the library's.
#include "graphics/image.h"
#include "graphics/imageloader.h"
#include "io/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Kvt::Graphics;
using Kvt::IO::Memory;

namespace {

// "KVTGREY" plus a width and a height byte, then the grey rows bottom line
// first. Its twelve-byte signature is the longest registered.
class GreyLoader : public RegisteredImageLoader<GreyLoader> {
public:
  explicit GreyLoader(Kvt::IO::Base &io) : io_(io) {}

  void load(Image::Data &data) override {
    char header[9];
    if (io_.read(header, 9) != 9)
      throw bad_image_data("short");
    unsigned w = static_cast<unsigned char>(header[7]), h = static_cast<unsigned char>(header[8]);
    data.allocate(LUMINANCE, w, h, w);
    if (io_.read(data.pixels, w * h) != w * h)
      throw bad_image_data("short");
  }

  static unsigned get_signature_size() { return 12; }
  static bool detect(const std::string &signature) {
    return signature.size() >= 12 && signature.compare(0, 7, "KVTGREY") == 0;
  }

private:
  Kvt::IO::Base &io_;
};

// A kind that recognises "GIF8" but can't make a loader: the search goes on.
class Declining : public ImageLoader::RegisterBase {
public:
  unsigned get_signature_size() const override { return 4; }
  bool detect(const std::string &signature) const override {
    ++asked;
    return signature.compare(0, 4, "GIF8") == 0;
  }
  ImageLoader *create(Kvt::IO::Seekable &) const override {
    ++declined;
    return nullptr;
  }
  mutable int asked = 0, declined = 0;
};

Declining declining;

} // namespace

// Used, so that the program registers the kind.
template class Kvt::Graphics::RegisteredImageLoader<GreyLoader>;

TEST(ImageRegistry, KindsOfAProgramJoinTheLibrarysInSignatureOrder) {
  std::string grey = std::string("KVTGREY\x03\x02", 9) + "abcdef";
  Memory io(grey.data(), unsigned(grey.size()));
  Image image;
  image.load_io(io);
  EXPECT_EQ(LUMINANCE, image.get_format());
  EXPECT_EQ(3u, image.get_width());
  EXPECT_EQ(2u, image.get_height());
  EXPECT_EQ(0, std::memcmp("abcdef", image.get_pixels(), 6));

  const ImageLoader::Registry &registry = ImageLoader::get_registry();
  ASSERT_EQ(5u, registry.size());
  unsigned sizes[5];
  for (unsigned i = 0; i < 5; ++i)
    sizes[i] = registry[i]->get_signature_size();
  EXPECT_EQ((std::vector<unsigned>{2, 3, 4, 8, 12}), std::vector<unsigned>(sizes, sizes + 5));
  EXPECT_EQ(&declining, registry[2]);
}

TEST(ImageRegistry, AKindThatDeclinesPassesTheDataOn) {
  std::string gif = "GIF89a\x01\x02";
  Memory io(gif.data(), unsigned(gif.size()));
  int asked = declining.asked;
  try {
    ImageLoader::open_io(io);
    ADD_FAILURE() << "no exception";
  } catch (const unsupported_image_format &e) {
    EXPECT_STREQ("47 49 46 38 39 61 01 02", e.what());
  }
  EXPECT_EQ(asked + 1, declining.asked);
  EXPECT_EQ(1, declining.declined);
}
