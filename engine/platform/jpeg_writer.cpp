/*
 * Turns RGBA pixels into a JPEG in memory with libjpeg, then writes the result out with stdio.
 * SaveJpeg checks its arguments and is the one place that throws; EncodeJpeg drives the library
 * and returns null on failure. The two share a JpegEncodeJob, which carries the library state, the
 * jump target and the message from the point of failure back to the exception text.
 */
#include "jpeg_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace kestrel {

namespace {

struct JpegEncodeJob {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf jump;
  char error[JMSG_LENGTH_MAX];
};

void EncodeErrorExit(j_common_ptr c) {
  // The library passes only its own struct, but its err pointer aims at the err member inside the
  // job, so stepping back by that member's offset yields the job.
  auto* job = reinterpret_cast<JpegEncodeJob*>(reinterpret_cast<char*>(c->err) - offsetof(JpegEncodeJob, err));
  (*c->err->format_message)(c, job->error);
  std::longjmp(job->jump, 1);
}

void EncodeOutputMessage(j_common_ptr) {}

// Plain C between setjmp and longjmp: no object with a destructor may be
// skipped. Returns the encoded bytes (malloc'ed, freed by the caller) or null
// with job->error set.
unsigned char* EncodeJpeg(JpegEncodeJob* job, int width, int height, const std::uint8_t* rgba,
                          bool bottom_up, int quality, unsigned long* size) {
  // Zeroed so that the cleanup after a jump finds no memory manager to release if creation itself
  // fails.
  std::memset(&job->cinfo, 0, sizeof job->cinfo);
  job->error[0] = '\0';
  job->cinfo.err = jpeg_std_error(&job->err);
  job->err.error_exit = EncodeErrorExit;
  job->err.output_message = EncodeOutputMessage;
  unsigned char* buffer = nullptr;
  *size = 0;
  // volatile: read after a longjmp, so it must not live only in a register.
  unsigned char* volatile row = nullptr;
  // Returns 0 when first reached and 1 after a longjmp. It must run before any library call that
  // can fail, since EncodeErrorExit jumps here.
  if (setjmp(job->jump)) {
    jpeg_destroy_compress(&job->cinfo);
    std::free(buffer);
    std::free(row);
    return nullptr;
  }
  jpeg_create_compress(&job->cinfo);
  jpeg_mem_dest(&job->cinfo, &buffer, size);
  job->cinfo.image_width = static_cast<JDIMENSION>(width);
  job->cinfo.image_height = static_cast<JDIMENSION>(height);
  job->cinfo.input_components = 3;
  job->cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space set beforehand, and resets the quality, so jpeg_set_quality has to
  // follow.
  jpeg_set_defaults(&job->cinfo);
  jpeg_set_quality(&job->cinfo, quality, TRUE);
  jpeg_start_compress(&job->cinfo, TRUE);
  row = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * 3));
  if (!row) {
    std::snprintf(job->error, sizeof job->error, "out of memory");
    std::longjmp(job->jump, 1);
  }
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    const std::size_t y = job->cinfo.next_scanline;
    // jpeg_write_scanlines advances next_scanline, which picks the row. With height 4 and
    // bottom_up, y = 0 reads source row 3 and y = 3 reads row 0.
    const std::size_t src_row = bottom_up ? static_cast<std::size_t>(height) - 1 - y : y;
    const std::uint8_t* src = rgba + src_row * static_cast<std::size_t>(width) * 4;
    unsigned char* dst = row;
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&job->cinfo, rows, 1);
  }
  jpeg_finish_compress(&job->cinfo);
  jpeg_destroy_compress(&job->cinfo);
  std::free(row);
  return buffer;
}

}  // namespace

void SaveJpeg(std::string_view path, int width, int height, const std::uint8_t* rgba, bool bottom_up,
              int quality) {
  const std::string file(path);
  if (width <= 0 || height <= 0 || !rgba) {
    throw std::runtime_error("Cannot write JPEG '" + file + "': invalid image " + std::to_string(width) +
                             " x " + std::to_string(height) + (rgba ? "" : " without pixels"));
  }
  // JPEG's frame header holds 16-bit sizes.
  if (width > 65500 || height > 65500) {
    throw std::runtime_error("Cannot write JPEG '" + file + "': " + std::to_string(width) + " x " +
                             std::to_string(height) + " is over the format's 65500 pixels a side");
  }
  // Out-of-range quality is clamped, not refused: 0 becomes 1 and 150 becomes 100.
  quality = quality < 1 ? 1 : quality > 100 ? 100 : quality;
  JpegEncodeJob job;
  unsigned long size = 0;
  unsigned char* data = EncodeJpeg(&job, width, height, rgba, bottom_up, quality, &size);
  if (!data) throw std::runtime_error("Cannot write JPEG '" + file + "': " + job.error);
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    // Copied before the free, which may change errno.
    const std::string reason = std::strerror(errno);
    std::free(data);
    throw std::runtime_error("Cannot write JPEG '" + file + "': " + reason);
  }
  const bool written = std::fwrite(data, 1, size, f) == size;
  // Closing flushes buffered bytes, so a full disk may show up only here; it runs even after a
  // short write.
  const bool closed = std::fclose(f) == 0;
  std::free(data);
  if (!written || !closed) throw std::runtime_error("Cannot write JPEG '" + file + "': write failed");
}

}  // namespace kestrel
