// The old file read in 1 MiB pages, at most a bound of them held at once
// (kMaxResidentPages unless told otherwise), with the file's MD5 made in
// page order. Told the copies to come (PlanCopies), the cache holds the
// same bytes in 64 KiB pages, keeps those used again soonest and drops
// first those never used again, so that a delta whose copies jump about
// the file reads each byte once when what it goes back to fits the bound;
// without a plan the least recently used unreferenced page goes first. Outside no-verify the MD5 is
// made when it is asked for, over every page; under no-verify a page
// loaded in its turn is skipped and only pages that are resident when
// their turn comes at the checksum are fed, which is the Linux driver's
// digest under that flag.
#ifndef DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_
#define DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "delta/portable/byte_io.h"
#include "delta/portable/control.h"
#include "delta/portable/md5_digest.h"

namespace deltaup {

const unsigned kPageShift = 20;
const uint32_t kPageBytes = 1u << kPageShift;
const uint32_t kMaxResidentPages = 64;
// Small enough that a short copy holds little that no copy needs.
const unsigned kPlannedPageShift = 16;
const uint32_t kPlannedPageBytes = 1u << kPlannedPageShift;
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

  // The copies the control makes from its source `index`, in their order:
  // from now on pages are page_bytes() long and Map is expected to be
  // called for their pages in that order. Called before any Map. Ignored
  // under no-verify, whose digest depends on the residency of 1 MiB pages
  // in the least recently used order.
  void PlanCopies(const Control& control, int index);
  // The same, with the instructions given by each(visit) (visit returns
  // false to stop them; each returns false when it failed) rather than
  // kept in the control; false when each fails, and then there is no plan.
  template <typename Each>
  bool PlanCopies(const Control& control, int index, Each&& each) {
    if (!BeginPlan(control, index)) return true;
    const bool sequential = control.sources[index].sequential;
    if (!WalkPlan(each, index, sequential, [this](uint32_t pgno, uint32_t) { pages_[pgno].end_use += 1; }))
      return false;
    LayOutPlan();
    if (!WalkPlan(each, index, sequential,
                  [this](uint32_t pgno, uint32_t call) { uses_[pages_[pgno].end_use++] = call; }))
      return false;
    planned_ = true;
    return true;
  }

  uint32_t length() const { return length_; }
  uint32_t page_bytes() const { return page_bytes_; }
  // page_bytes() is this power of two.
  unsigned page_shift() const { return page_bytes_ == kPageBytes ? kPageShift : kPlannedPageShift; }
  uint32_t last_page() const { return length_ >> page_shift(); }
  // The page's bytes (size in *size), or null after a read failure, whose
  // text is in failure(). They stay valid until the next call.
  const uint8_t* Map(uint32_t pgno, uint32_t* size);
  // The MD5 as the Linux driver computes it; false when a page cannot be read.
  bool Checksum(Md5Bytes* digest);
  const std::string& failure() const { return failure_; }
  uint32_t resident_pages() const { return resident_; }

 private:
  static const uint64_t kNever = UINT64_MAX;
  // Planned map calls beyond this many are left to the least recently used
  // order.
  static const uint64_t kMostPlannedCalls = UINT32_MAX;
  struct Page {
    std::unique_ptr<uint8_t[]> bytes;
    bool resident = false;
    std::list<uint32_t>::iterator place;  // in recent_ while resident
    // In uses_, [next_use, end_use): the planned map calls still to come
    // that begin a run of calls of this page, in order (within a run the
    // page is in use).
    uint32_t next_use = 0;
    uint32_t end_use = 0;
    uint64_t key = 0;                     // its place in by_next_use_
  };
  // Whether a plan is to be made; if so, pages are page_bytes() from now on.
  bool BeginPlan(const Control& control, int index);
  // Gives run each run of planned map calls of one page: the page and the
  // run's first call, up to the first call past the file; false when each
  // fails.
  template <typename Each, typename Run>
  bool WalkPlan(Each&& each, int index, bool sequential, Run&& run) {
    uint64_t running = 0;
    uint64_t call = 0;
    uint64_t last_pgno = UINT64_MAX;
    const unsigned shift = page_shift();
    const uint64_t pages = pages_.size();
    return each([&, shift, pages, index, sequential](const ControlInstruction& instruction) {
      if (int(instruction.index) != index) return true;
      const uint64_t offset = sequential ? running : instruction.offset;
      running += instruction.length;
      if (instruction.length == 0) return true;
      // The pages CopyPages maps for it; one past the file is mapped by no
      // one (the copy fails there), so the plan stops with the file.
      const uint64_t last = (offset + instruction.length - 1) >> shift;
      for (uint64_t pgno = offset >> shift; pgno <= last; ++pgno) {
        if (pgno >= pages || call >= kMostPlannedCalls) return false;
        if (pgno != last_pgno) run(uint32_t(pgno), uint32_t(call));
        last_pgno = pgno;
        ++call;
      }
      return true;
    });
  }
  // Between the walks: where each page's runs go in uses_.
  void LayOutPlan();
  uint32_t PageSize(uint32_t pgno) const;
  bool Load(uint32_t pgno, Page* page, uint32_t size);
  void EvictOne();
  void Feed(const uint8_t* bytes, uint32_t size);
  // Under a plan: the page's next planned use after this call.
  uint64_t NextUse(Page& page);

  ByteSource& file_;
  uint32_t length_;
  bool lazy_digest_;
  uint32_t page_bytes_ = kPageBytes;
  uint32_t max_resident_;
  std::vector<Page> pages_;
  std::vector<uint32_t> uses_;  // every page's planned runs, page by page
  std::list<uint32_t> recent_;  // most recently mapped first
  uint32_t resident_ = 0;
  bool planned_ = false;
  uint64_t clock_ = 0;  // map calls so far
  uint32_t last_mapped_ = UINT32_MAX;
  // Under a plan, the resident pages by their next use (kNever last).
  std::set<std::pair<uint64_t, uint32_t>> by_next_use_;
  uint32_t digest_pgno_ = 0;  // next page the digest takes
  Md5Digest md5_;
  Md5Bytes digest_{};
  std::string failure_;
};

}  // namespace deltaup

#endif  // DELTAUP_DELTA_PORTABLE_SOURCE_PAGES_H_
