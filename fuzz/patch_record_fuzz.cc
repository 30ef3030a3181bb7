// Fuzz target for the patch record view: the input is one record's bytes.
// Every accessor is read whatever the record holds; the delta only when
// FindProblem() finds none, and then the record must survive re-encoding.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/patch_record.h"
#include "fuzz/fuzz_support.h"

namespace deltaup {
namespace {

// Volatile, so the compiler must keep the accessor reads whose results end up here.
volatile uint32_t sink;

// Call only for a record in which FindProblem() found nothing; delta() is read here and nowhere
// else on the input.
void CheckSoundRecord(const PatchRecord& record) {
  const std::string path = record.path();
  FuzzCheck(!path.empty(), "a sound record with an empty path");
  // The offset is compared first so that the subtraction cannot wrap. With size 40 and offset 44,
  // 40 - 44 would become a huge unsigned number and let any length pass.
  FuzzCheck(record.DeltaOffset() <= record.size() &&
                record.deltaLength() <= record.size() - record.DeltaOffset(),
            "a sound record's delta runs past its end");
  FuzzCheck(record.DeltaOffset() % 4 == 0, "delta not on a multiple of 4");
  // Copying touches every delta byte, so a sanitizer sees a range that leaves the input.
  std::vector<uint8_t> delta(record.delta(), record.delta() + record.deltaLength());

  // The two reserved fields are not carried over, and so are not compared below.
  PatchRecordHeader header;
  header.oldSize = record.oldSize();
  header.newSize = record.newSize();
  header.instructionCount = record.instructionCount();
  header.oldCrc = record.oldCrc();
  const std::vector<uint8_t> again = encode_patch_record(header, path, delta);
  const PatchRecord copy(again.data(), again.size());
  FuzzCheck(copy.FindProblem() == RecordProblem::kNone, "the re-encoded record is not sound");
  // The lengths are compared before std::equal runs, which keeps it from reading past the copy's
  // delta. Equal offsets show that the path takes the same room in both records.
  FuzzCheck(copy.oldSize() == header.oldSize && copy.newSize() == header.newSize &&
                copy.instructionCount() == header.instructionCount &&
                copy.oldCrc() == header.oldCrc && copy.deltaLength() == delta.size() &&
                copy.path() == path && copy.DeltaOffset() == record.DeltaOffset() &&
                std::equal(delta.begin(), delta.end(), copy.delta()),
            "the re-encoded record reads differently");
}

}  // namespace
}  // namespace deltaup

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using deltaup::PatchRecord;
  const PatchRecord record(data, size);
  const deltaup::RecordProblem problem = record.FindProblem();
  deltaup::FuzzCheck(deltaup::DescribeRecordProblem(problem) != nullptr, "no description");
  // Runs for damaged records as well, so each accessor must stay within the input, and path() must
  // give a terminated string for strlen even when the record is cut short.
  deltaup::sink = record.oldSize() ^ record.newSize() ^ record.reserved1() ^
                  record.instructionCount() ^ record.deltaLength() ^ record.oldCrc() ^
                  record.reserved2() ^ static_cast<uint32_t>(std::strlen(record.path())) ^
                  static_cast<uint32_t>(record.DeltaOffset());
  deltaup::FuzzCheck(record.data() == data && record.size() == size, "the view moved");
  if (problem == deltaup::RecordProblem::kNone) deltaup::CheckSoundRecord(record);
  return 0;
}
