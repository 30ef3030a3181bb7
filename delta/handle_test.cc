/*
 * Drives the handle operations on real files and pipes and checks the bytes, positions, digests
 * and exact stderr text that come out. Inputs go through OpenDelta and end with Release. Outputs
 * are written, ended with FinishWrite and only then freed with g_free, and a file's contents are
 * read back after that, since buffered bytes may not have reached it earlier. The tests work on
 * the fixture's context_, whose temporary-name counter, progress fields and durable_output flag
 * some of them read or set directly.
 */
#include "delta/handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "delta/delta_testutil.h"

namespace deltaup::delta {

namespace {

class HandleTest : public DeltaTest {
 protected:
  DeltaReadHandle* OpenDelta(const std::string& name, const std::string& bytes) {
    path_ = Write(name, bytes);
    auto* fh = OpenDeltaHandle(&context_, path_.c_str());
    EXPECT_NE(fh, nullptr);
    return fh;
  }

  std::string path_;
};

TEST_F(HandleTest, InputsAreReadDirectlyUnlessTheyStartWithTheGzipMagic) {
  // The near misses: a file too short to hold both magic bytes, and one whose second byte is 8C
  // where gzip has 8B. Neither may be expanded, so no temporary copy is made.
  for (std::string bytes : {std::string("\x1F"), std::string("\x1F\x8C"), std::string("ab")}) {
    auto* fh = OpenDelta("plain", bytes);
    EXPECT_EQ(fh->cleanup_name, nullptr);
    EXPECT_EQ(fh->file_length, bytes.size());
    Release(fh);
  }
  // Read before the open, which takes the counter's number for the expanded copy's name.
  int first = context_.temp_counter;
  auto* fh = OpenDelta("packed", Gzip("hello, world"));
  ASSERT_NE(fh->cleanup_name, nullptr);
  EXPECT_EQ(std::string(fh->cleanup_name), TempCopyName(first));
  EXPECT_STREQ(fh->name, path_.c_str());  // messages name the caller's path
  // The length of the expanded text, not of the gzip file.
  EXPECT_EQ(fh->file_length, 12u);
  // Copied out because the handle's own string is not to be read after Release.
  std::string cleanup = fh->cleanup_name;
  Release(fh);
  EXPECT_FALSE(FileExists(cleanup));
}

TEST_F(HandleTest, TemporaryNamesSkipTakenOnesAndNeverGoBack) {
  // Occupies the name the next number would give. Exclusive creation fails on an existing link
  // even when its target is missing, so MakeTempName has to move on to another number.
  std::string planted = TempCopyName(context_.temp_counter);
  symlink("/nonexistent-target", planted.c_str());  // a decoy link is never followed
  int fd = -1;
  char* name = MakeTempName(&context_, &fd);
  ASSERT_NE(name, nullptr);
  EXPECT_NE(std::string(name), planted);
  close(fd);
  unlink(name);
  char* next = MakeTempName(&context_, &fd);
  // The first name was unlinked and is free again, yet the second call must go on to a higher
  // number instead of reusing it.
  EXPECT_GT(std::string(next), std::string(name));
  close(fd);
  unlink(next);
  unlink(planted.c_str());
  g_free(name);
  g_free(next);
}

TEST_F(HandleTest, OpenFailures) {
  std::string missing = Path("missing");
  EXPECT_EQ(Stderr([&] { EXPECT_EQ(OpenDeltaHandle(&context_, missing.c_str()), nullptr); }),
            "XDelta: open " + missing + " failed: No such file or directory\n");
  // A directory can be opened read-only, so this refusal has to come from a check of the file's
  // kind.
  EXPECT_EQ(Stderr([&] { EXPECT_EQ(OpenDeltaHandle(&context_, dir_.c_str()), nullptr); }),
            "XDelta: " + dir_ + " is not a regular file\n");
  // A plain read-only open of a FIFO waits for a writer, and none exists here, so such an open
  // would hang the test.
  std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // must not block
  EXPECT_EQ(Stderr([&] { EXPECT_EQ(OpenDeltaHandle(&context_, fifo.c_str()), nullptr); }),
            "XDelta: " + fifo + " is not a regular file\n");
}

TEST_F(HandleTest, SegmentsAndPositioning) {
  auto* fh = OpenDelta("ten", "0123456789");
  std::string truncated = "XDelta: " + path_ + ": corrupt or truncated delta\n";
  std::string eof = "XDelta: unexpected EOF in " + path_ + "\n";
  // The end is exclusive and may equal the file's length: 10 is accepted for ten bytes, 11 is not.
  EXPECT_EQ(SetSegment(fh, 2, 10, FALSE), 1);
  EXPECT_EQ(Stderr([&] { EXPECT_EQ(SetSegment(fh, 2, 11, FALSE), 0); }), truncated);
  ASSERT_EQ(SetSegment(fh, 2, 6, FALSE), 1);
  EXPECT_EQ(HandleLength(AsFileHandle(fh)), 4);
  // Offsets count from the segment's start, but a plain segment's position counts from the file's:
  // 2 + 4 = 6. The refused seek below leaves position where it was.
  EXPECT_TRUE(SeekTo(fh, 4));  // exactly the segment end
  EXPECT_EQ(fh->position, 6u);
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(SeekTo(fh, 5)); }), eof);
  EXPECT_EQ(fh->position, 6u);

  ASSERT_TRUE(SeekTo(fh, 0));
  guint8 bytes[8] = {};
  EXPECT_EQ(HandleRead(AsFileHandle(fh), bytes, 0), 0);
  EXPECT_EQ(HandleRead(AsFileHandle(fh), bytes, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "234");
  EXPECT_EQ(fh->position, 5u);
  Release(fh);

  fh = OpenDelta("short", "abc");
  // A short read is a failure as a whole: three of the four bytes exist, but the result is -1, not
  // 3.
  EXPECT_EQ(Stderr([&] { EXPECT_EQ(HandleRead(AsFileHandle(fh), bytes, 4), -1); }),
            "XDelta: read failed: No data available\n");
  Release(fh);
}

TEST_F(HandleTest, BigEndianWords) {
  // The length is given because the string starts with a zero byte, which would otherwise end it.
  // The value is 1 * 256 + 2 = 258.
  auto* fh = OpenDelta("word", std::string("\x00\x00\x01\x02", 4));
  guint32 value = 0;
  EXPECT_TRUE(HandleGetU32(AsFileHandle(fh), &value));
  EXPECT_EQ(value, 258u);
  EXPECT_EQ(fh->position, 4u);
  Release(fh);

  auto* out = OpenOutput("word.out");
  EXPECT_TRUE(HandlePutU32(AsFileHandle(out), 258));
  EXPECT_TRUE(FinishWrite(out));
  g_free(out);
  EXPECT_EQ(ReadFileBytes(out_path_), std::string("\x00\x00\x01\x02", 4));
}

using HookCalls = std::vector<std::pair<uint32_t, uint32_t>>;
// The context's progress_user comes back as the first argument, here the vector to append to.
void RecordHook(void* calls, uint32_t done, uint32_t total) {
  static_cast<HookCalls*>(calls)->push_back({done, total});
}

TEST_F(HandleTest, OutputProgressIsCappedAtTheTotal) {
  auto* out = OpenOutput("progress.out");
  std::string block(60, 'x');
  const guint8* bytes = reinterpret_cast<const guint8*>(block.data());
  context_.progress_total = 100;
  context_.progress_done = 0;
  EXPECT_TRUE(HandleWrite(AsFileHandle(out), bytes, 60));  // no hook: counters stay
  EXPECT_EQ(context_.progress_done, 0u);
  HookCalls hook_calls;
  context_.progress_hook = RecordHook;
  context_.progress_user = &hook_calls;
  EXPECT_TRUE(HandleWrite(AsFileHandle(out), bytes, 60));
  // The second counted write would bring the total to 120, so the hook is told 100. The 60 bytes
  // written before the hook was set are not counted.
  EXPECT_TRUE(HandleWrite(AsFileHandle(out), bytes, 60));
  EXPECT_EQ(hook_calls, (HookCalls{{60, 100}, {100, 100}}));
  EXPECT_TRUE(FinishWrite(out));
  g_free(out);
}

TEST_F(HandleTest, GzipOutputReportsNoProgress) {
  auto* out = OpenOutput("out.gz");
  // Compression is turned on before the first byte, so that the whole file is one gzip stream.
  ASSERT_EQ(CompressOutput(out), 0);
  HookCalls hook_calls;
  context_.progress_hook = RecordHook;
  context_.progress_user = &hook_calls;
  std::string text = RandomBytes(5000, 7);
  EXPECT_TRUE(
      HandleWrite(AsFileHandle(out), reinterpret_cast<const guint8*>(text.data()), text.size()));
  EXPECT_TRUE(hook_calls.empty());
  EXPECT_TRUE(FinishWrite(out));
  g_free(out);
  EXPECT_EQ(Gunzip(ReadFileBytes(out_path_)), text);
}

TEST_F(HandleTest, DigestsFollowClose) {
  auto* fh = OpenDelta("digest", "abcdef");
  guint8 bytes[3];
  FileHandle* in = AsFileHandle(fh);
  ASSERT_EQ(HandleRead(in, bytes, 3), 3);
  EXPECT_EQ(Digest(in), Md5Hex("abc"));
  EXPECT_EQ(Digest(in), Md5Hex("abc"));  // finalised once
  // Closing a read handle starts a new digest but leaves the stream where it is, so the next read
  // gives "def" and the digest covers only that.
  HandleClose(in, 0);
  ASSERT_EQ(HandleRead(in, bytes, 3), 3);
  EXPECT_EQ(Digest(in), Md5Hex("def"));
  Release(fh);

  auto* out = OpenOutput("digest.out");
  FileHandle* o = AsFileHandle(out);
  ASSERT_TRUE(HandleWrite(o, reinterpret_cast<const guint8*>("xyz"), 3));
  // An output's length and digest describe the stretch that the close ended. The second close
  // follows no write, so its stretch is empty.
  HandleClose(o, 0);
  EXPECT_EQ(HandleLength(o), 3);
  EXPECT_EQ(Digest(o), Md5Hex("xyz"));
  HandleClose(o, 0);
  EXPECT_EQ(HandleLength(o), 0);
  EXPECT_EQ(Digest(o), Md5Hex(""));
  EXPECT_TRUE(FinishWrite(out));
  g_free(out);
}

TEST_F(HandleTest, StreamCopyTakesTheNextBytesWhateverTheOffset) {
  auto* fh = OpenDelta("copy", RandomBytes(3000, 8));
  std::string source = ReadFileBytes(path_);
  guint8 skip[10];
  ASSERT_EQ(HandleRead(AsFileHandle(fh), skip, 10), 10);
  auto* out = OpenOutput("copy.out");
  // The offset 999 is ignored: the copy starts at position 10, after the skipped bytes, and ends
  // at 2510. The length is two whole pieces of 1024 bytes and a rest of 452.
  EXPECT_TRUE(HandleCopy(AsFileHandle(fh), AsFileHandle(out), 999, 2500));
  EXPECT_EQ(fh->position, 2510u);
  EXPECT_TRUE(FinishWrite(out));
  g_free(out);
  EXPECT_EQ(ReadFileBytes(out_path_), source.substr(10, 2500));
  Release(fh);
}

TEST_F(HandleTest, FinishWriteReportsAFullDisk) {
  // This device opens normally but fails writes with ENOSPC. The three bytes fit in the output's
  // buffer, so HandleWrite succeeds and the error first shows when FinishWrite flushes.
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  auto* out = OpenWriteHandle(&context_, fd, "/dev/full");
  ASSERT_TRUE(HandleWrite(AsFileHandle(out), reinterpret_cast<const guint8*>("abc"), 3));
  EXPECT_EQ(Stderr([&] { EXPECT_FALSE(FinishWrite(out)); }),
            "XDelta: write failed: No space left on device\n");
  g_free(out);
}

// A durable output syncs as it goes; a pipe, which cannot be synced, takes
// the same bytes without a failure.
TEST_F(HandleTest, DurableOutputsWriteTheSameBytes) {
  const std::string bytes = RandomBytes(40u << 20, 9);  // above one sync's stretch
  auto write_all = [&](DeltaWriteHandle* out) {
    EXPECT_TRUE(HandleWrite(AsFileHandle(out), reinterpret_cast<const guint8*>(bytes.data()),
                            bytes.size()));
    HandleClose(AsFileHandle(out), 0);
    EXPECT_EQ(Digest(AsFileHandle(out)), Md5Hex(bytes));
    EXPECT_TRUE(FinishWrite(out));
    g_free(out);
  };
  context_.durable_output = true;
  write_all(OpenOutput("durable.out"));
  EXPECT_EQ(ReadFileBytes(out_path_), bytes);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string piped;
  // A pipe holds far less than 40 MiB, so without a thread draining it the write below would block
  // for good.
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) piped.append(buffer, n);
  });
  write_all(OpenWriteHandle(&context_, ends[1], "pipe"));
  // The reader's loop ends only when no write end is open, so this must come before the join. The
  // read end stays open until the thread has finished with it.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  context_.durable_output = false;
  EXPECT_EQ(piped, bytes);
}

}  // namespace

}  // namespace deltaup::delta
