/*
 * Builds, takes apart and inspects delta containers for the driver's tests. BuildDelta turns a
 * DeltaImage into container bytes and SplitDeltaBytes does the reverse; the image holds its
 * segments uncompressed, and its compression flag decides whether they are gzip members in the
 * file. The fixture gives each test a folder of its own, writes inputs there, makes deltas through
 * WriteDeltaPatch and can tell which temporary copies appeared since SetUp.
 */
#include "delta/delta_testutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace deltaup::delta {

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::string Md5Hex(const std::string& bytes) {
  EdsioMD5Ctx ctx;
  edsio_md5_init(&ctx);
  edsio_md5_update(&ctx, reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
  guint8 digest[16];
  edsio_md5_final(digest, &ctx);
  // 32 hexadecimal digits and the terminating null.
  char text[33];
  edsio_md5_to_string(digest, text);
  return text;
}

std::string Gzip(const std::string& bytes) {
  z_stream z = {};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // With room for the deflateBound size, a single deflate call with Z_FINISH can complete the
  // stream.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = bytes.size();
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Gunzip(const std::string& bytes) {
  z_stream z = {};
  inflateInit2(&z, 15 + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = bytes.size();
  std::string out;
  char block[65536];
  int status = Z_OK;
  // Ends at the end of the first gzip member or at any error; whatever was inflated until then is
  // returned.
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(block, sizeof block - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

std::string RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string out(count, '\0');
  // Keeps the low 8 bits of each 32-bit draw. The standard fixes the output of mt19937, so a seed
  // gives the same bytes everywhere.
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

std::string CompressibleBytes(size_t count, uint32_t seed) {
  std::string bytes = RandomBytes(count, seed);
  // Keeps four bits of each byte, as one of the 16 letters 'a' to 'p': 0x4B gives 11, so 'l'. The
  // skew lets deflate shrink what would otherwise be incompressible.
  for (char& c : bytes) c = static_cast<char>('a' + (c & 15));
  return bytes;
}

std::string TempCopyName(int number) {
  char name[64];
  // Process 1234 and number 7 give "/xd-01234.007".
  snprintf(name, sizeof name, "/xd-%05d.%03d", static_cast<int>(getpid()), number);
  return g_get_tmp_dir() + std::string(name);
}

std::vector<std::string> AllTempCopies() {
  std::vector<std::string> found;
  DIR* dir = opendir(g_get_tmp_dir());
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (std::string(entry->d_name).rfind("xd-", 0) == 0) found.push_back(entry->d_name);
  }
  closedir(dir);
  // readdir promises no order; sorting lets two listings be compared directly.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> TempCopiesOfThisProcess() {
  std::vector<std::string> found;
  char pid[16];
  // The dot closes the number, so process 12345 does not pick up the files of process 123456.
  snprintf(pid, sizeof pid, "%05d.", static_cast<int>(getpid()));
  std::string prefix = std::string("xd-") + pid;
  DIR* dir = opendir(g_get_tmp_dir());
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    if (std::string(entry->d_name).rfind(prefix, 0) == 0) found.push_back(entry->d_name);
  }
  closedir(dir);
  return found;
}

namespace {

std::string BigEndian(uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

}  // namespace

// Goes through a scratch file because xdp_control_write writes to a file handle; the bytes are
// read back only after FinishWrite, and the file is then removed.
std::string SerializeControl(XdeltaControl* control) {
  // mkstemp replaces the X's in place, so this must be a writable array.
  char path[] = "/tmp/deltaup-control-XXXXXX";
  int fd = mkstemp(path);
  ApplyContext context;
  auto* out = OpenWriteHandle(&context, fd, path);
  EXPECT_TRUE(xdp_control_write(control, AsFileHandle(out)));
  EXPECT_TRUE(FinishWrite(out));
  g_free(out);
  std::string bytes = ReadFileBytes(path);
  unlink(path);
  return bytes;
}

std::string Version0Control(guint32 sources, guint32 instructions) {
  char path[] = "/tmp/deltaup-control-XXXXXX";
  ApplyContext context;
  auto* out = OpenWriteHandle(&context, mkstemp(path), path);
  SerialSink* sink = handle_sink(AsFileHandle(out), nullptr, nullptr, nullptr, nullptr);
  SerialVersion0SourceInfo to_info = {};
  to_info.length = 7;
  SerialVersion0SourceInfo source = {};
  source.length = 85;
  // Every entry points to the same source record, which therefore has to outlive the serialize
  // call.
  std::vector<SerialVersion0SourceInfo*> source_list(sources, &source);
  std::vector<SerialVersion0Instruction> instruction_list(instructions, {0, 1, 0, 0});
  EXPECT_TRUE(serialize_version0control(sink, TRUE, 7, &to_info, sources, source_list.data(),
                                        instructions, instruction_list.data()));
  // The sink writes through the handle, so it is closed and freed before the handle is finished.
  sink->sink_close(sink);
  sink->sink_free(sink);
  EXPECT_TRUE(FinishWrite(out));
  g_free(out);
  std::string bytes = ReadFileBytes(path);
  unlink(path);
  return bytes;
}

// Lays out a 32-byte header, the two names, the data, the control and the tail. Nothing is
// validated, so tests can build containers that the reader must refuse.
std::string BuildDelta(const DeltaImage& image) {
  bool compressed = image.flags & kSegmentsCompressedFlag;
  std::string out = image.magic.substr(0, 8);
  out += BigEndian(image.flags);
  // The length of the from name fills the high half and that of the to name the low half: "old"
  // and "new" give 0x00030003.
  out += BigEndian(uint32_t(image.from_name.size() << 16 | image.to_name.size()));
  // Fills the header from byte 16 up to its fixed 32.
  out += std::string(16, '\0');
  out += image.from_name + image.to_name;
  out += compressed ? Gzip(image.data) : image.data;
  // Taken between the two segments, after any compression, since the offset counts bytes as stored
  // in the file.
  uint32_t control_offset = static_cast<uint32_t>(out.size());
  out += compressed ? Gzip(image.control) : image.control;
  // Negative means no override; 0 and above replace the true offset, even with one outside the
  // file.
  if (image.control_offset_override >= 0)
    control_offset = static_cast<uint32_t>(image.control_offset_override);
  out += BigEndian(control_offset);
  if (image.has_tail_magic) out += image.trailing_magic.substr(0, 8);
  return out;
}

XdeltaControl* ReadControl(const std::string& delta_path) {
  ApplyContext context;
  DeltaPatch* patch = ReadDeltaPatch(&context, delta_path.c_str());
  if (patch == nullptr) return nullptr;
  XdeltaControl* control = patch->control;
  // Detached so that the control outlives FreeDeltaPatch and passes to the caller.
  patch->control = nullptr;
  ReleaseReadHandle(patch->delta_in);
  FreeHandle(patch->delta_in);
  FreeDeltaPatch(patch);
  return control;
}

DeltaImage SplitDelta(const std::string& path) { return SplitDeltaBytes(ReadFileBytes(path)); }

// Expects a complete container with the 12-byte tail; one that ends in the offset alone would be
// cut at the wrong places.
DeltaImage SplitDeltaBytes(const std::string& bytes) {
  DeltaImage image;
  image.magic = bytes.substr(0, 8);
  image.trailing_magic = bytes.substr(bytes.size() - 8);
  // Keeps only the lowest byte of the big-endian flags word in bytes 8 to 11.
  image.flags = uint8_t(bytes[11]);
  size_t from_len = (uint8_t(bytes[12]) << 8) | uint8_t(bytes[13]);
  size_t to_len = (uint8_t(bytes[14]) << 8) | uint8_t(bytes[15]);
  image.from_name = bytes.substr(32, from_len);
  image.to_name = bytes.substr(32 + from_len, to_len);
  // With the names "old" and "new" the data starts at 32 + 3 + 3 = 38.
  size_t data_offset = 32 + from_len + to_len;
  size_t tail = bytes.size() - 12;
  size_t control_offset = (uint8_t(bytes[tail]) << 24) | (uint8_t(bytes[tail + 1]) << 16) |
                          (uint8_t(bytes[tail + 2]) << 8) | uint8_t(bytes[tail + 3]);
  image.data = bytes.substr(data_offset, control_offset - data_offset);
  image.control = bytes.substr(control_offset, tail - control_offset);
  // The flag stays set in the image, so BuildDelta compresses the segments again.
  if (image.flags & kSegmentsCompressedFlag) {
    image.data = Gunzip(image.data);
    image.control = Gunzip(image.control);
  }
  return image;
}

void DeltaTest::SetUp() {
  InitDeltaDriver();
  char pattern[] = "/tmp/deltaup-test-XXXXXX";
  dir_ = mkdtemp(pattern);
  // The baseline NewTempCopies subtracts; it must be taken before the test opens anything that may
  // leave a copy.
  temp_copies_before_ = TempCopiesOfThisProcess();
}

std::vector<std::string> DeltaTest::NewTempCopies() const {
  std::vector<std::string> fresh;
  for (const std::string& name : TempCopiesOfThisProcess()) {
    if (std::find(temp_copies_before_.begin(), temp_copies_before_.end(), name) ==
        temp_copies_before_.end())
      fresh.push_back(name);
  }
  return fresh;
}

void DeltaTest::TearDown() { std::filesystem::remove_all(dir_); }

DeltaWriteHandle* DeltaTest::OpenOutput(const std::string& name) {
  // Kept in a member, so the path text given to the handle lasts until the next OpenOutput or the
  // fixture's end.
  out_path_ = Path(name);
  int fd = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  return OpenWriteHandle(&context_, fd, out_path_.c_str());
}

void DeltaTest::Release(DeltaFileHandle* fh) {
  ReleaseReadHandle(fh);
  FreeHandle(fh);
}

std::string DeltaTest::Digest(FileHandle* fh) {
  const guint8* digest = HandleChecksumMd5(fh);
  char text[33];
  edsio_md5_to_string(digest, text);
  // The digest belongs to the caller, so it is freed once its text is made.
  g_free(const_cast<guint8*>(digest));
  return text;
}

std::string DeltaTest::Write(const std::string& name, const std::string& bytes) {
  WriteFileBytes(Path(name), bytes);
  return Path(name);
}

std::string DeltaTest::MakeDelta(const std::string& name, const std::string& old_bytes,
                                 const std::string& new_bytes, DeltaGeneratorKind generator) {
  std::string from = Write(name + ".old", old_bytes);
  std::string to = Write(name + ".new", new_bytes);
  std::string delta = Path(name + ".xd");
  // "old" and "new" are the names stored in the header, not the paths read. A failure is recorded
  // but the path is still returned.
  EXPECT_EQ(
      WriteDeltaPatch(from.c_str(), to.c_str(), delta.c_str(), "old", "new", nullptr, generator),
      0);
  return delta;
}

std::pair<bool, std::string> DeltaTest::ReadBytes(const std::string& bytes) {
  std::string path = Write("delta", bytes);
  bool accepted = false;
  std::string printed = Stderr([&] {
    DeltaPatch* patch = ReadDeltaPatch(&context_, path.c_str());
    accepted = patch != nullptr;
    if (patch != nullptr) {
      // Released inside the capture, so messages from closing the patch are returned too.
      ReleaseReadHandle(patch->delta_in);
      FreeHandle(patch->delta_in);
      FreeDeltaPatch(patch);
    }
  });
  return {accepted, printed};
}

std::string DeltaTest::Stderr(const std::function<void()>& fn) {
  // googletest allows one capture of standard error at a time, so fn must not call Stderr itself.
  testing::internal::CaptureStderr();
  fn();
  fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

}  // namespace deltaup::delta
