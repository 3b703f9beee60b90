#ifndef KVT_TOOLS_PNGWRITER_H
#define KVT_TOOLS_PNGWRITER_H

#include <string>
#include <vector>

namespace Kvt {
namespace Tools {

// Encodes an 8-bit picture as PNG, rows from the top, channels 1 (grey) or 3
// (RGB). The file carries no time or text chunk, so the same pixels always
// give the same bytes. Throws std::runtime_error when libpng fails.
std::string encode_png(const std::vector<unsigned char> &pixels, unsigned width, unsigned height,
                       unsigned channels);

} // namespace Tools
} // namespace Kvt

#endif
