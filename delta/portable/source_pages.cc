#include "delta/portable/source_pages.h"

namespace deltaup {

SourcePages::SourcePages(ByteSource& file, uint32_t length, bool no_verify)
    : file_(file), length_(length), lazy_digest_(!no_verify), pages_(length / kPageBytes + 1) {}

uint32_t SourcePages::PageSize(uint32_t pgno) const {
  return pgno == last_page() ? length_ % kPageBytes : kPageBytes;
}

void SourcePages::EvictOne() {
  uint32_t victim = recent_.back();
  recent_.pop_back();
  pages_[victim].resident = false;
  pages_[victim].bytes.reset();
  resident_ -= 1;
}

// Feeds a page in its turn; the digest is made after the last page.
void SourcePages::Feed(const uint8_t* bytes, uint32_t size) {
  md5_.Update(bytes, size);
  digest_pgno_ += 1;
  if (digest_pgno_ > last_page()) digest_ = md5_.Final();
}

bool SourcePages::Load(uint32_t pgno, Page* page, uint32_t size) {
  if (resident_ >= kMaxResidentPages) EvictOne();
  if (size > 0) {
    page->bytes.reset(new uint8_t[size]);
    size_t got = file_.ReadAt(uint64_t{pgno} * kPageBytes, page->bytes.get(), size);
    if (got != size) {
      page->bytes.reset();
      failure_ = file_.Failed() ? file_.FailureText() : "No data available";
      return false;
    }
  }
  page->resident = true;
  resident_ += 1;
  recent_.push_front(pgno);
  page->place = recent_.begin();
  if (!lazy_digest_ && pgno == digest_pgno_) Feed(nullptr, 0);
  return true;
}

const uint8_t* SourcePages::Map(uint32_t pgno, uint32_t* size) {
  static const uint8_t kEmptyPage = 0;
  Page& page = pages_[pgno];
  *size = PageSize(pgno);
  if (page.resident) {
    recent_.splice(recent_.begin(), recent_, page.place);
  } else if (!Load(pgno, &page, *size)) {
    return nullptr;
  }
  return *size > 0 ? page.bytes.get() : &kEmptyPage;
}

bool SourcePages::Checksum(Md5Bytes* digest) {
  if (lazy_digest_) {
    Md5Digest whole;
    for (uint32_t pgno = 0; pgno <= last_page(); pgno++) {
      uint32_t size = 0;
      const uint8_t* bytes = Map(pgno, &size);
      if (bytes == nullptr) return false;
      whole.Update(bytes, size);
    }
    *digest = whole.Final();
    return true;
  }
  while (digest_pgno_ <= last_page()) {
    uint32_t pgno = digest_pgno_;
    uint32_t size = 0;
    const uint8_t* bytes = Map(pgno, &size);
    if (bytes == nullptr) return false;
    // Mapping a page that was not resident has moved the turn on already.
    if (digest_pgno_ == pgno) Feed(bytes, size);
  }
  *digest = digest_;
  return true;
}

}  // namespace deltaup
