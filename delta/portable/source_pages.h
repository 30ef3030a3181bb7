// The old file read in 1 MiB pages, at most kMaxResidentPages of them held
// at once (the least recently used unreferenced page goes first), with the
// file's MD5 made in page order. Outside no-verify the MD5 is made when it
// is asked for, over every page; under no-verify a page loaded in its turn
// is skipped and only pages that are resident when their turn comes at the
// checksum are fed, which is the Linux driver's digest under that flag.
#ifndef DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_
#define DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "delta/portable/byte_io.h"
#include "delta/portable/md5_digest.h"

namespace deltaup {

const uint32_t kPageBytes = 1u << 20;
const uint32_t kMaxResidentPages = 64;

class SourcePages {
 public:
  // length is the file's length as the driver holds it (32 bits).
  SourcePages(ByteSource& file, uint32_t length, bool no_verify);

  uint32_t length() const { return length_; }
  uint32_t last_page() const { return length_ / kPageBytes; }
  // The page's bytes (size in *size), or null after a read failure, whose
  // text is in failure().
  const uint8_t* Map(uint32_t pgno, uint32_t* size);
  // The MD5 as the Linux driver computes it; false when a page cannot be read.
  bool Checksum(Md5Bytes* digest);
  const std::string& failure() const { return failure_; }
  uint32_t resident_pages() const { return resident_; }

 private:
  struct Page {
    std::unique_ptr<uint8_t[]> bytes;
    bool resident = false;
    std::list<uint32_t>::iterator place;  // in recent_ while resident
  };
  uint32_t PageSize(uint32_t pgno) const;
  bool Load(uint32_t pgno, Page* page, uint32_t size);
  void EvictOne();
  void Feed(const uint8_t* bytes, uint32_t size);

  ByteSource& file_;
  uint32_t length_;
  bool lazy_digest_;
  std::vector<Page> pages_;
  std::list<uint32_t> recent_;  // most recently mapped first
  uint32_t resident_ = 0;
  uint32_t digest_pgno_ = 0;  // next page the digest takes
  Md5Digest md5_;
  Md5Bytes digest_{};
  std::string failure_;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_
