// The old file read in 1 MiB pages, at most a bound of them held at once
// (kMaxResidentPages unless told otherwise), with the file's MD5 made in
// page order. Given a plan of the copies to come (CopyPlan), the cache
// holds the same bytes in 64 KiB pages, keeps those used again soonest and
// drops first those never used again; without one the least recently used
// page goes first. Outside no-verify the MD5 is made when it is asked for,
// over every page; under no-verify a page loaded in its turn is skipped
// and only pages that are resident when their turn comes at the checksum
// are fed, which is the Linux driver's digest under that flag.
#ifndef DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_
#define DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "delta/portable/byte_io.h"
#include "delta/portable/copy_plan.h"
#include "delta/portable/md5_digest.h"

namespace deltaup {

const unsigned kPageShift = 20;
const uint32_t kPageBytes = 1u << kPageShift;
const uint32_t kMaxResidentPages = 64;
// Under a plan the cache holds this many bytes at most: what a delta goes
// back to stays (the swc pair's copies need 33 to 40 MiB to read each byte
// once), and the apply stays well below 128 MB.
const uint32_t kPlannedResidentBytes = 40u << 20;

class SourcePages {
 public:
  // length is the file's length as the driver holds it (32 bits);
  // max_resident counts pages of kPageBytes; under a plan the cache holds
  // as many bytes, but no more than kPlannedResidentBytes.
  SourcePages(ByteSource& file, uint32_t length, bool no_verify,
              uint32_t max_resident = kMaxResidentPages);

  // The plan of the copies to come, made for a file of plan_length bytes:
  // from now on pages are page_bytes() long and Map is expected to be
  // called for their pages in the plan's order. The feed gives the plan's
  // runs, all at once or while it grows (it is asked again whenever a page
  // must go, until it is whole, and must live until then); a page whose
  // next use is not planned yet counts as one not used again, the least
  // recently mapped of them going first. Called before any Map. Ignored
  // under no-verify, whose digest depends on the residency of 1 MiB pages
  // in the least recently used order, and for a plan of another length
  // (whose apply fails on it).
  void UsePlan(uint32_t plan_length, PlanFeed& feed);

  uint32_t length() const { return length_; }
  uint32_t page_bytes() const { return page_bytes_; }
  // page_bytes() is this power of two.
  unsigned page_shift() const { return page_bytes_ == kPageBytes ? kPageShift : kPlannedPageShift; }
  uint32_t last_page() const { return length_ >> page_shift(); }
  // The page's bytes (size in *size), or null after a read failure, whose
  // text is in failure(). They stay valid until the next call.
  const uint8_t* Map(uint32_t pgno, uint32_t* size) {
    // Inline while a run of calls maps the same page: under a plan its next
    // use, and so its place, stay as they are; without one it is the most
    // recent already.
    if (pgno == last_mapped_ && pages_[pgno].resident) {
      *size = PageSize(pgno);
      ++clock_;
      return *size > 0 ? pages_[pgno].bytes : &kEmptyPage;
    }
    return MapAnew(pgno, size);
  }
  // The count bytes at offset (count > 0) when they lie in the page mapped
  // last, as the Map of that page would give them (and counted as that
  // call); null otherwise.
  const uint8_t* MapWithin(uint32_t offset, uint32_t count) {
    const uint32_t pgno = offset >> page_shift();
    const uint32_t in = offset & (page_bytes_ - 1);
    if (pgno != last_mapped_ || !pages_[pgno].resident || uint64_t{in} + count > PageSize(pgno)) {
      return nullptr;
    }
    ++clock_;
    return pages_[pgno].bytes + in;
  }
  // Outside no-verify an old file of at most kPlannedResidentBytes is read
  // from memory where its ByteSource has a View: its pages are then the
  // view's, none read or held. Whether what was mapped so far is sound
  // (always, without a view; false: the text is in failure()).
  bool Intact();
  // The MD5 as the Linux driver computes it; false when a page cannot be read.
  bool Checksum(Md5Bytes* digest);
  const std::string& failure() const { return failure_; }
  uint32_t resident_pages() const { return resident_; }

 private:
  static const uint64_t kNever = UINT64_MAX;
  // What an empty last page maps to.
  static constexpr uint8_t kEmptyPage = 0;
  struct Page {
    uint8_t* bytes = nullptr;  // a slot of slab_ while resident
    bool resident = false;
    std::list<uint32_t>::iterator place;  // in recent_ while resident, unplanned
    // Under a plan: the map calls that begin a run of calls of this page,
    // in order, runs[next_run] the first still to come (within a run the
    // page is in use); key, its next use after its last map (above
    // UINT32_MAX when none is planned: then the later its last map, the
    // smaller); slot, its place in planned_resident_.
    std::vector<uint32_t> runs;
    uint32_t next_run = 0;
    uint64_t key = 0;
    uint32_t slot = 0;
  };
  uint32_t PageSize(uint32_t pgno) const {
    return pgno == last_page() ? length_ & (page_bytes_ - 1) : page_bytes_;
  }
  const uint8_t* MapAnew(uint32_t pgno, uint32_t* size);
  // A slot of page_bytes_ for a page to be loaded.
  uint8_t* TakeSlot();
  bool Load(uint32_t pgno, Page* page, uint32_t size);
  void EvictOne();
  // Under a plan: the resident page needed again last (or never).
  uint32_t PlannedVictim() const;
  void Feed(const uint8_t* bytes, uint32_t size);
  // Under a plan: the page's next planned use after this call (its key).
  uint64_t NextUse(Page& page);
  // Under a plan that grows: its runs planned since the last call, and the
  // keys of the resident pages that had no next use.
  void TakePlanned();

  ByteSource& file_;
  uint32_t length_;
  bool lazy_digest_;
  uint32_t page_bytes_ = kPageBytes;
  uint32_t max_resident_;
  std::vector<Page> pages_;
  // The resident pages' bytes, in slots of page_bytes_: one allocation for
  // the apply, so that pages come and go without the heap growing and
  // shrinking (each of which stops every thread of the process for a TLB
  // flush). Only the slots used are ever touched.
  std::unique_ptr<uint8_t[]> slab_;
  uint32_t slots_made_ = 0;
  std::vector<uint8_t*> free_slots_;
  std::list<uint32_t> recent_;  // most recently mapped first
  uint32_t resident_ = 0;
  bool planned_ = false;
  PlanFeed* feed_ = nullptr;  // until the plan is whole
  uint64_t clock_ = 0;  // map calls so far
  uint32_t last_mapped_ = UINT32_MAX;
  std::vector<uint32_t> planned_resident_;  // under a plan, in no order
  uint32_t digest_pgno_ = 0;  // next page the digest takes
  Md5Digest md5_;
  Md5Bytes digest_{};
  std::string failure_;
  const uint8_t* view_ = nullptr;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_
