#include "delta/portable/source_pages.h"

#include <algorithm>

namespace deltaup {

SourcePages::SourcePages(ByteSource& file, uint32_t length, bool no_verify,
                         uint32_t max_resident)
    : file_(file),
      length_(length),
      lazy_digest_(!no_verify),
      max_resident_(max_resident < 1 ? 1 : max_resident),
      pages_(length / kPageBytes + 1) {
  // A file that fits the cache is read from memory when it can be: none of
  // it is copied into pages, and no fresh memory is touched for them.
  if (lazy_digest_ && length > 0 && length <= kPlannedResidentBytes && file.Size() == length) {
    view_ = file.View();
  }
}

void SourcePages::UsePlan(uint32_t plan_length, PlanFeed& feed) {
  if (!lazy_digest_ || plan_length != length_ || view_ != nullptr) return;
  max_resident_ = std::min(max_resident_ * (kPageBytes / kPlannedPageBytes),
                           kPlannedResidentBytes / kPlannedPageBytes);
  page_bytes_ = kPlannedPageBytes;
  pages_.clear();
  pages_.resize(length_ / kPlannedPageBytes + 1);
  planned_ = true;
  feed_ = &feed;
  TakePlanned();
}

void SourcePages::TakePlanned() {
  std::vector<RunStart> starts;
  if (feed_->More(&starts)) feed_ = nullptr;
  for (const RunStart& start : starts) {
    if (start.pgno < pages_.size()) pages_[start.pgno].runs.push_back(start.call);
  }
  if (starts.empty()) return;
  for (uint32_t pgno : planned_resident_) {
    Page& page = pages_[pgno];
    if (page.key > UINT32_MAX) {
      const uint64_t next = NextUse(page);
      if (next <= UINT32_MAX) page.key = next;
    }
  }
}

uint64_t SourcePages::NextUse(Page& page) {
  const std::vector<uint32_t>& runs = page.runs;
  while (page.next_run < runs.size() && runs[page.next_run] <= clock_) ++page.next_run;
  return page.next_run < runs.size() ? runs[page.next_run] : kNever - clock_;
}

// A scan of at most a few hundred pages, made only when a page is read.
uint32_t SourcePages::PlannedVictim() const {
  uint32_t victim = planned_resident_.front();
  for (uint32_t pgno : planned_resident_) {
    const Page& page = pages_[pgno];
    const Page& worst = pages_[victim];
    if (page.key > worst.key || (page.key == worst.key && pgno > victim)) victim = pgno;
  }
  return victim;
}

void SourcePages::EvictOne() {
  uint32_t victim = 0;
  if (planned_) {
    if (feed_ != nullptr) TakePlanned();
    victim = PlannedVictim();
    const uint32_t moved = planned_resident_.back();
    planned_resident_[pages_[victim].slot] = moved;
    pages_[moved].slot = pages_[victim].slot;
    planned_resident_.pop_back();
  } else {
    victim = recent_.back();
    recent_.pop_back();
  }
  pages_[victim].resident = false;
  if (pages_[victim].bytes != nullptr) free_slots_.push_back(pages_[victim].bytes);
  pages_[victim].bytes = nullptr;
  resident_ -= 1;
}

// Feeds a page in its turn; the digest is made after the last page.
void SourcePages::Feed(const uint8_t* bytes, uint32_t size) {
  md5_.Update(bytes, size);
  digest_pgno_ += 1;
  if (digest_pgno_ > last_page()) digest_ = md5_.Final();
}

uint8_t* SourcePages::TakeSlot() {
  if (!free_slots_.empty()) {
    uint8_t* slot = free_slots_.back();
    free_slots_.pop_back();
    return slot;
  }
  // At most max_resident_ pages are resident at once, and no more than
  // the file has.
  if (slab_ == nullptr) {
    const uint64_t slots = std::min<uint64_t>(max_resident_, uint64_t{last_page()} + 1);
    slab_.reset(new uint8_t[slots * page_bytes_]);
  }
  return slab_.get() + uint64_t{slots_made_++} * page_bytes_;
}

bool SourcePages::Load(uint32_t pgno, Page* page, uint32_t size) {
  if (resident_ >= max_resident_) EvictOne();
  if (size > 0) {
    page->bytes = TakeSlot();
    size_t got = file_.ReadAt(uint64_t{pgno} * page_bytes_, page->bytes, size);
    if (got != size) {
      free_slots_.push_back(page->bytes);
      page->bytes = nullptr;
      failure_ = file_.Failed() ? file_.FailureText() : "No data available";
      return false;
    }
  }
  page->resident = true;
  resident_ += 1;
  if (planned_) {
    page->slot = uint32_t(planned_resident_.size());
    planned_resident_.push_back(pgno);
  } else {
    recent_.push_front(pgno);
    page->place = recent_.begin();
  }
  if (!lazy_digest_ && pgno == digest_pgno_) Feed(nullptr, 0);
  return true;
}

const uint8_t* SourcePages::MapAnew(uint32_t pgno, uint32_t* size) {
  Page& page = pages_[pgno];
  *size = PageSize(pgno);
  last_mapped_ = pgno;
  if (view_ != nullptr) {
    // Resident for good, outside the count and the order of eviction; the
    // view's bytes are never written through the page.
    page.resident = true;
    page.bytes = const_cast<uint8_t*>(view_) + (uint64_t{pgno} << page_shift());
    return *size > 0 ? page.bytes : &kEmptyPage;
  }
  if (page.resident) {
    if (!planned_) recent_.splice(recent_.begin(), recent_, page.place);
  } else if (!Load(pgno, &page, *size)) {
    ++clock_;
    return nullptr;
  }
  if (planned_) {
    page.key = NextUse(page);
    ++clock_;
  }
  return *size > 0 ? page.bytes : &kEmptyPage;
}

bool SourcePages::Intact() {
  if (view_ == nullptr || file_.ViewIntact()) return true;
  failure_ = file_.Failed() ? file_.FailureText() : "No data available";
  return false;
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
