#include "delta/portable/source_pages.h"

#include <algorithm>
#include <iterator>

namespace deltaup {

SourcePages::SourcePages(ByteSource& file, uint32_t length, bool no_verify,
                         uint32_t max_resident)
    : file_(file),
      length_(length),
      lazy_digest_(!no_verify),
      max_resident_(max_resident < 1 ? 1 : max_resident),
      pages_(length / kPageBytes + 1) {}

void SourcePages::PlanCopies(const Control& control, int index) {
  PlanCopies(control, index, [&](auto&& visit) {
    for (const ControlInstruction& instruction : control.instructions)
      if (!visit(instruction)) break;
    return true;
  });
}

bool SourcePages::BeginPlan(const Control& control, int index) {
  if (!lazy_digest_ || index < 0 || size_t(index) >= control.sources.size()) return false;
  max_resident_ = std::min(max_resident_ * (kPageBytes / kPlannedPageBytes),
                           kPlannedResidentBytes / kPlannedPageBytes);
  page_bytes_ = kPlannedPageBytes;
  pages_.clear();
  pages_.resize(length_ / page_bytes_ + 1);
  return true;
}

void SourcePages::LayOutPlan() {
  uint32_t total = 0;
  for (Page& page : pages_) {
    page.next_use = total;
    total += page.end_use;
    page.end_use = page.next_use;
  }
  uses_.assign(total, 0);
}

uint32_t SourcePages::PageSize(uint32_t pgno) const {
  return pgno == last_page() ? length_ & (page_bytes_ - 1) : page_bytes_;
}

uint64_t SourcePages::NextUse(Page& page) {
  while (page.next_use < page.end_use && uses_[page.next_use] <= clock_) ++page.next_use;
  return page.next_use < page.end_use ? uses_[page.next_use] : kNever;
}

void SourcePages::EvictOne() {
  uint32_t victim = 0;
  if (planned_) {
    // The page needed again last, or never.
    auto last = std::prev(by_next_use_.end());
    victim = last->second;
    by_next_use_.erase(last);
    recent_.erase(pages_[victim].place);
  } else {
    victim = recent_.back();
    recent_.pop_back();
  }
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
  if (resident_ >= max_resident_) EvictOne();
  if (size > 0) {
    page->bytes.reset(new uint8_t[size]);
    size_t got = file_.ReadAt(uint64_t{pgno} * page_bytes_, page->bytes.get(), size);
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
  if (planned_ && page.resident && pgno == last_mapped_) {
    // Still within the run of calls that mapped it: its next use, and so
    // its place, stay as they are, and it is the most recent already.
    ++clock_;
    return *size > 0 ? page.bytes.get() : &kEmptyPage;
  }
  last_mapped_ = pgno;
  if (page.resident) {
    if (planned_) by_next_use_.erase({page.key, pgno});
    recent_.splice(recent_.begin(), recent_, page.place);
  } else if (!Load(pgno, &page, *size)) {
    ++clock_;
    return nullptr;
  }
  if (planned_) {
    page.key = NextUse(page);
    by_next_use_.insert({page.key, pgno});
    ++clock_;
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
