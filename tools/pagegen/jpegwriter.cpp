#include "tools/pagegen/jpegwriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace Kvt {
namespace Tools {

namespace {

// libjpeg ends a failing call through error_exit, which must not return:
// it jumps back to encode_jpeg, which throws once libjpeg's frames are gone.
struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void error_exit(j_common_ptr cinfo) {
  ErrorManager *err = reinterpret_cast<ErrorManager *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

} // namespace

std::string encode_jpeg(const std::vector<unsigned char> &rgb, unsigned width, unsigned height, int quality) {
  if (rgb.size() != std::size_t(width) * height * 3)
    throw std::invalid_argument("encode_jpeg");
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = error_exit;
  unsigned long size = 0;
  // The output buffer of a failed encoding is left to the process's exit:
  // libjpeg may have moved it, and the tool ends on this error anyway.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    throw std::runtime_error(std::string("JPEG: ") + err.message);
  }
  jpeg_create_compress(&cinfo);
  unsigned char *out = nullptr;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[std::size_t(cinfo.next_scanline) * width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char *>(out), size);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

} // namespace Tools
} // namespace Kvt
