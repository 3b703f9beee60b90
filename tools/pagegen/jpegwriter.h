#ifndef KVT_TOOLS_JPEGWRITER_H
#define KVT_TOOLS_JPEGWRITER_H

#include <string>
#include <vector>

namespace Kvt {
namespace Tools {

// Encodes an RGB picture (rows from the top) as baseline JPEG with the exact
// integer DCT, so the same pixels give the same bytes on every machine.
// Throws std::runtime_error with libjpeg's message.
std::string encode_jpeg(const std::vector<unsigned char> &rgb, unsigned width, unsigned height, int quality);

} // namespace Tools
} // namespace Kvt

#endif
