// The floor of a verified patch step: the CRC-32 of the installed file and
// the MD5 of the new one, each read in 1 MiB blocks on one core. Prints the
// seconds each took and their sum.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "delta/xdelta_lib.h"

namespace {

const size_t BLOCK = 1 << 20;

template <typename Consume>
double TimeReading(const char* path, Consume consume) {
  auto start = std::chrono::steady_clock::now();
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    perror(path);
    return -1;
  }
  std::vector<unsigned char> block(BLOCK);
  ssize_t n;
  while ((n = read(fd, block.data(), BLOCK)) > 0) consume(block.data(), static_cast<size_t>(n));
  close(fd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor OLD NEW\n");
    return 2;
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  double crc_seconds = TimeReading(argv[1], [&](const unsigned char* p, size_t n) {
    crc = crc32(crc, p, static_cast<uInt>(n));
  });
  EdsioMD5Ctx md5;
  edsio_md5_init(&md5);
  double md5_seconds = TimeReading(argv[2], [&](const unsigned char* p, size_t n) {
    edsio_md5_update(&md5, p, static_cast<guint>(n));
  });
  guint8 digest[16];
  edsio_md5_final(digest, &md5);
  if (crc_seconds < 0 || md5_seconds < 0) return 1;
  printf("crc32 %.3f md5 %.3f floor %.3f\n", crc_seconds, md5_seconds, crc_seconds + md5_seconds);
  return 0;
}
