// The floor of a verified patch step: the CRC-32 of the installed file and
// the MD5 of the new one, each read in 1 MiB blocks on one core. Prints the
// seconds each took and their sum; given several pairs (a tree), the sums
// over all of them, an OLD of "-" standing for a file that is new. By
// default with zlib's CRC-32 and EDSIO's MD5; with --fast, with the faster
// code the patch step itself uses (libdeflate's CRC-32 and OpenSSL's MD5).
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "delta/md5.h"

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

double TimeCrc(const char* path, bool fast) {
  if (fast) {
    uint32_t crc = 0;
    return TimeReading(path, [&](const unsigned char* p, size_t n) { crc = libdeflate_crc32(crc, p, n); });
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  return TimeReading(path, [&](const unsigned char* p, size_t n) {
    crc = crc32(crc, p, static_cast<uInt>(n));
  });
}

double TimeMd5(const char* path, bool fast) {
  guint8 digest[16];
  if (fast) {
    deltaup::delta::Md5Context md5;
    deltaup::delta::Md5Init(&md5);
    double seconds = TimeReading(
        path, [&](const unsigned char* p, size_t n) { deltaup::delta::Md5Update(&md5, p, n); });
    deltaup::delta::Md5Final(digest, &md5);
    return seconds;
  }
  EdsioMD5Ctx md5;
  edsio_md5_init(&md5);
  double seconds = TimeReading(path, [&](const unsigned char* p, size_t n) {
    edsio_md5_update(&md5, p, static_cast<guint>(n));
  });
  edsio_md5_final(digest, &md5);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const bool fast = argc > 1 && strcmp(argv[1], "--fast") == 0;
  const int first = fast ? 2 : 1;
  if (argc - first < 2 || (argc - first) % 2 != 0) {
    fprintf(stderr, "usage: floor [--fast] OLD NEW [OLD NEW ...]\n");
    return 2;
  }
  double crc_seconds = 0;
  double md5_seconds = 0;
  for (int i = first; i < argc; i += 2) {
    const double crc = strcmp(argv[i], "-") == 0 ? 0 : TimeCrc(argv[i], fast);
    const double md5 = TimeMd5(argv[i + 1], fast);
    if (crc < 0 || md5 < 0) return 1;
    crc_seconds += crc;
    md5_seconds += md5;
  }
  printf("crc32 %.3f md5 %.3f floor %.3f\n", crc_seconds, md5_seconds, crc_seconds + md5_seconds);
  return 0;
}
