/*
 * Exercises the patch command on real files and judges an apply by its result code, the text it
 * prints to stderr and the bytes in the output. The fixture's Apply passes the shared context_ to
 * ApplyInContext, so what a test sets in it stays set for its later applies. Some deltas are taken
 * apart, given other flags and put together again before they are applied. Other tests call the
 * delta writer and its background jobs directly and check what they report and leave behind.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <iterator>
#include <utility>
#include <vector>

#include "delta/delta_jobs.h"
#include "delta/delta_testutil.h"
#include "delta/patch_command.h"

namespace deltaup::delta {

namespace {

// The last report: (done, total).
void RememberProgress(void* last, uint32_t done, uint32_t total) {
  *static_cast<std::pair<uint32_t, uint32_t>*>(last) = {done, total};
}

class PatchCommandTest : public DeltaTest {
 protected:
  // The code comes back through the captured result, because Stderr itself returns only what the
  // call printed. A null printed drops that text.
  int Apply(const std::string& delta, const std::string& source, const std::string& output,
            std::string* printed = nullptr) {
    int result = 0;
    std::string text = Stderr([&] {
      result = static_cast<int>(
          deltaup::delta::ApplyInContext(&context_, delta.c_str(), source.c_str(), output.c_str()));
    });
    if (printed != nullptr) *printed = text;
    return result;
  }
  // A delta whose new file shares most bytes with the old one.
  std::string Related(const std::string& name, std::string* old_bytes,
                      std::string* new_bytes, size_t size = 200000) {
    *old_bytes = RandomBytes(size, 11);
    *new_bytes = *old_bytes;
    // With the default 200000 bytes, eight bytes go in at 66666, and then the byte at 100000,
    // which was old byte 99992, is changed. The new file has 200008 bytes.
    new_bytes->insert(size / 3, "inserted");
    (*new_bytes)[size / 2] ^= 0x55;
    return MakeDelta(name, *old_bytes, *new_bytes);
  }
};

TEST_F(PatchCommandTest, RoundTrips) {
  const std::string mib = RandomBytes(1 << 20, 12);
  std::string edited = mib;
  edited.replace(1000, 10, "0123456789");
  struct Case {
    std::string old_bytes, new_bytes;
  } cases[] = {
      {"", ""}, {"", "x"}, {"x", ""}, {"x", "y"}, {mib, mib}, {mib, edited},
      {"", mib}, {mib.substr(0, 5000), mib},
  };
  std::pair<uint32_t, uint32_t> last;
  context_.progress_hook = RememberProgress;
  context_.progress_user = &last;
  for (const Case& c : cases) {
    std::string delta = MakeDelta("case", c.old_bytes, c.new_bytes);
    // The marker matches no case's size. Without it a report left from one case could pass for the
    // next, since the last four cases all have 1 MiB of new bytes.
    last = {12345, 12345};
    std::string printed;
    EXPECT_EQ(Apply(delta, Path("case.old"), Path("out"), &printed), 0) << c.new_bytes.size();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(ReadFileBytes(Path("out")), c.new_bytes) << c.old_bytes.size();
    EXPECT_EQ(context_.progress_total, c.new_bytes.size());
    // No report is required for an empty output; otherwise the last one must say that all bytes
    // are done.
    if (!c.new_bytes.empty()) {
      EXPECT_EQ(last.first, c.new_bytes.size());
      EXPECT_EQ(last.second, c.new_bytes.size());
    }
  }
  EXPECT_TRUE(NewTempCopies().empty());
}

TEST_F(PatchCommandTest, UnreadableDeltaCreatesNoOutput) {
  std::string printed;
  EXPECT_EQ(Apply(Path("none.xd"), Path("src"), Path("out"), &printed), -1);
  EXPECT_FALSE(FileExists(Path("out")));
  EXPECT_EQ(printed.rfind("XDelta: open ", 0), 0u);
}

TEST_F(PatchCommandTest, FailuresAndTheirCodes) {
  std::string old_bytes, new_bytes;
  std::string delta = Related("rel", &old_bytes, &new_bytes);
  std::string source = Path("rel.old");
  std::string printed;

  EXPECT_EQ(Apply(delta, Path("missing"), Path("out"), &printed), -4);
  EXPECT_EQ(printed, "XDelta: open " + Path("missing") + " failed: No such file or directory\n");

  EXPECT_EQ(Apply(delta, source, Path("no/such/dir/out"), &printed), -2);
  EXPECT_EQ(printed.rfind("XDelta: open " + Path("no/such/dir/out") + " failed: ", 0), 0u);

  // One byte is missing, so 199999 meets the 200000 the delta records. The message tells the
  // expected length, not the one found.
  std::string shorter = Write("short", old_bytes.substr(0, old_bytes.size() - 1));
  EXPECT_EQ(Apply(delta, shorter, Path("out"), &printed), -5);
  EXPECT_EQ(printed, "XDelta: expected from file (" + shorter + ") of length 200000 bytes\n");
  EXPECT_EQ(ReadFileBytes(Path("out")), "");  // created, left empty

  std::string damaged_bytes = old_bytes;
  // Byte 100100 changes but the length does not, so the source passes the length check and the
  // checksums have to catch it. The output and the source are then each reported on a line of
  // their own.
  damaged_bytes[old_bytes.size() / 2 + 100] ^= 1;
  std::string damaged = Write("damaged", damaged_bytes);
  EXPECT_EQ(Apply(delta, damaged, Path("out"), &printed), -6);
  std::string output_line = "XDelta: " + Path("out") + ": Checksum validation failed, expected: " +
                            Md5Hex(new_bytes) + ", received: ";
  std::string source_line = "XDelta: " + damaged + ": Checksum validation failed, expected: " +
                            Md5Hex(old_bytes) + ", received: " + Md5Hex(damaged_bytes) + "\n";
  EXPECT_EQ(printed.rfind(output_line, 0), 0u) << printed;
  EXPECT_NE(printed.find("\n" + source_line), std::string::npos) << printed;

  // Whether the apply already meets the full disk depends on buffering;
  // closing always fails, and the close's code wins.
  const std::string full = "XDelta: write failed: No space left on device\n";
  // /dev/full opens like a file and refuses writes with ENOSPC. Only the end of the text is
  // compared, as the apply may have printed something before the close.
  EXPECT_EQ(Apply(delta, source, "/dev/full", &printed), -7);
  EXPECT_EQ(printed.substr(printed.size() - full.size()), full);
  // The damaged source alone gives -6, as above; the failed close turns it into -7.
  EXPECT_EQ(Apply(delta, damaged, "/dev/full", &printed), -7);
}

TEST_F(PatchCommandTest, OutputOpenDoesNotFollowALink) {
  std::string old_bytes, new_bytes;
  std::string delta = Related("rel", &old_bytes, &new_bytes, 5000);
  std::string victim = Write("victim", "keep me");
  ASSERT_EQ(symlink(victim.c_str(), Path("out").c_str()), 0);
  // The open itself fails on the link, so the victim is neither truncated nor written.
  EXPECT_EQ(Apply(delta, Path("rel.old"), Path("out")), -2);
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
}

TEST_F(PatchCommandTest, GzipSourceIsExpandedWithAWarning) {
  std::string old_bytes, new_bytes;
  std::string delta = Related("rel", &old_bytes, &new_bytes, 20000);
  std::string packed = Write("packed", Gzip(old_bytes));
  std::string printed;
  // The delta was made from plain bytes, so the packed source disagrees with its flag. That brings
  // only a warning, and the expanded bytes are used.
  EXPECT_EQ(Apply(delta, packed, Path("out"), &printed), 0);
  EXPECT_EQ(printed, "XDelta: warning: expected uncompressed from file (" + packed + ")\n");
  EXPECT_EQ(ReadFileBytes(Path("out")), new_bytes);

  WriteFileBytes(packed, Gzip(old_bytes + "more"));
  EXPECT_EQ(Apply(delta, packed, Path("out"), &printed), -5);
  EXPECT_NE(printed.find("of uncompressed length 20000 bytes\n"), std::string::npos) << printed;
  EXPECT_TRUE(NewTempCopies().empty());
}

TEST_F(PatchCommandTest, DeltaMadeFromAGzipFileSaysSo) {
  std::string old_bytes = RandomBytes(30000, 13);
  std::string old_packed = Write("old.gz", Gzip(old_bytes));
  std::string new_bytes = old_bytes + "tail";
  std::string fresh = Write("new.bin", new_bytes);
  std::string delta = Path("gz.xd");
  ASSERT_EQ(WriteDeltaPatch(old_packed.c_str(), fresh.c_str(), delta.c_str(), "a", "b", nullptr),
            0);
  // The generating process removed its expanded copy of the old file.
  // (Other tests plant links and FIFOs at such names: only regular files of
  // the expanded size are read.)
  for (const std::string& name : AllTempCopies()) {
    std::string path = std::string(g_get_tmp_dir()) + "/" + name;
    struct stat st;
    // lstat looks at the name itself, so links are passed over, and the type is known before
    // anything is opened: reading a FIFO without a writer would block.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) != old_bytes.size())
      continue;
    EXPECT_NE(ReadFileBytes(path), old_bytes) << name;
  }
  EXPECT_EQ(SplitDelta(delta).flags, kSegmentsCompressedFlag | kFromCompressedFlag);
  std::string printed;
  EXPECT_EQ(Apply(delta, old_packed, Path("out"), &printed), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(ReadFileBytes(Path("out")), new_bytes);
}

// The CRC-32 a record carries: of the old file as it is installed, even
// when the delta is made from its expanded bytes; and over every page.
TEST_F(PatchCommandTest, WriterTellsTheCrcOfTheFromFileAsStored) {
  const std::string mib = RandomBytes(1 << 20, 14);
  // The plain sizes are zero, exactly 1048576 and one byte more. The gzip case expands to 2097153
  // bytes, while its CRC is expected over the packed bytes.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"one page", mib},
      {"two pages", mib + "x"},
      {"gzip", Gzip(mib + mib + "y")},
  };
  for (const auto& [name, stored] : cases) {
    std::string from = Write("from", stored);
    std::string to = Write("to", "another version");
    DeltaWriteInfo info = {};
    ASSERT_EQ(WriteDeltaPatch(from.c_str(), to.c_str(), Path("crc.xd").c_str(), "a", "b", &info), 0)
        << name;
    uLong expected = crc32(0L, reinterpret_cast<const Bytef*>(stored.data()),
                           static_cast<uInt>(stored.size()));
    EXPECT_EQ(info.from_crc, expected) << name;
  }
}

// The format's sizes are 32-bit: a file of 4 GiB (sparse here) is refused
// before anything of it is read, old or new.
TEST_F(PatchCommandTest, FilesOf4GiBAreRefusedByTheWriter) {
  const std::string big = Write("big", "");
  // 4294967296 is one more than 32 bits can hold. The shift is done in off_t, since a 32-bit int
  // cannot be shifted by 32.
  ASSERT_EQ(truncate(big.c_str(), off_t{1} << 32), 0);
  const std::string small = Write("small", "a small file");
  for (const auto& [from, to] : {std::make_pair(big, small), std::make_pair(small, big)}) {
    const std::string delta = Path("big.xd");
    std::string printed = Stderr([&] {
      EXPECT_NE(WriteDeltaPatch(from.c_str(), to.c_str(), delta.c_str(), "a", "b", nullptr), 0);
    });
    EXPECT_NE(printed.find(big + ": files of 4 GiB or more are beyond the delta format"),
              std::string::npos)
        << printed;
    // No delta may be left behind; the second round uses the same path, so it would also notice
    // one left by the first.
    EXPECT_NE(access(delta.c_str(), F_OK), 0);
  }
}

// Jobs finished in the order their processes end; afterwards no process
// is left once the ending ones are waited for.
TEST_F(PatchCommandTest, StartedDeltasFinishInAnyOrderAndLeaveNoProcess) {
  // The largest job, 3145728 bytes, starts first, so that a job started later can well end before
  // it.
  const size_t sizes[] = {3 << 20, 1000, 200000};
  std::vector<std::string> paths;
  // Growing the vector would move the strings, and a short one usually keeps its characters inside
  // the object, so pointers from c_str would go stale.
  paths.reserve(std::size(sizes));  // the jobs keep pointers to them
  deltaup::delta::DeltaJobs jobs(DeltaGeneratorKind::Own);
  std::vector<deltaup::delta::DeltaJob*> running;
  std::vector<size_t> running_case;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string old_bytes = RandomBytes(sizes[i], 20 + i);
    paths.push_back(Path("job" + std::to_string(i) + ".xd"));
    std::string from = Write("from" + std::to_string(i), old_bytes);
    std::string to = Write("to" + std::to_string(i), old_bytes + "tail");
    running.push_back(jobs.Start(from.c_str(), to.c_str(), paths.back().c_str(), "a", "b"));
    ASSERT_NE(running.back(), nullptr);
    // running_case runs parallel to running: the same position tells which size a job has. Both
    // are erased together below to stay in step.
    running_case.push_back(i);
  }
  while (!running.empty()) {
    int ready = deltaup::delta::DeltaJobs::WaitForAny(running.data(), running.size());
    ASSERT_GE(ready, 0);
    DeltaWriteInfo info = {};
    EXPECT_EQ(jobs.Finish(running[ready], &info), 0);
    // The new file is the old one with "tail" added, four bytes more: 1000 becomes 1004.
    EXPECT_EQ(info.to_length, sizes[running_case[ready]] + 4);
    running.erase(running.begin() + ready);
    running_case.erase(running_case.begin() + ready);
  }
  jobs.WaitForEndingProcesses();
  errno = 0;
  // This gives -1 with ECHILD only when the process has no child at all; a child still running
  // would give 0.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(PatchCommandTest, CompressedOutputAndDataOnlyDeltas) {
  std::string old_bytes, new_bytes;
  DeltaImage image = SplitDelta(Related("rel", &old_bytes, &new_bytes, 30000));
  // Setting the bit in a finished delta is enough: StartOutput reads it and has the output
  // compressed, while the control still describes the plain bytes.
  image.flags |= kToCompressedFlag;
  std::string gz_delta = Write("gzout.xd", BuildDelta(image));
  EXPECT_EQ(Apply(gz_delta, Path("rel.old"), Path("out.gz")), 0);
  EXPECT_EQ(Gunzip(ReadFileBytes(Path("out.gz"))), new_bytes);

  // Nothing in common: the control names only its patch data, and the
  // source is never opened.
  std::string fresh = RandomBytes(5000, 14);
  std::string delta = MakeDelta("fresh", RandomBytes(5000, 15), fresh);
  XdeltaControl* control = ReadControl(delta);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->source_info_len, 1u);
  xdp_control_free(control);
  EXPECT_EQ(Apply(delta, Path("does-not-exist"), Path("out")), 0);
  EXPECT_EQ(ReadFileBytes(Path("out")), fresh);
}

TEST_F(PatchCommandTest, NoVerifyPassesOnlyWithTheEmptyDigest) {
  std::string old_bytes, new_bytes;
  DeltaImage image = SplitDelta(Related("rel", &old_bytes, &new_bytes, 30000));
  // The control keeps the digest of the real 30008 new bytes, and the apply compares it even with
  // this flag set, so the result is -6.
  image.flags |= kNoVerifyFlag;
  std::string delta = Write("nv.xd", BuildDelta(image));
  std::string printed;
  EXPECT_EQ(Apply(delta, Path("rel.old"), Path("out"), &printed), -6);
  EXPECT_NE(printed.find("received: d41d8cd98f00b204e9800998ecf8427e\n"), std::string::npos)
      << printed;
}

}  // namespace

}  // namespace deltaup::delta
