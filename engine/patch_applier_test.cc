/*
 * Runs single-file patch steps in temporary folders and checks the result, the exact folder
 * contents afterwards and the platform calls made. The first fixture puts a recording delta driver
 * behind the applier, so a step's inputs, order and failures can be checked without real delta
 * data; the later tests apply real deltas built by MakeRecord. File calls pass through env_, which
 * logs them and fails those it is told to, while setup writes bypass that log. An applier sweeps a
 * folder for leftovers only once, so a test that wants another sweep there needs a new applier.
 */
#include "engine/patch_applier.h"

#include <errno.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <glib.h>
#include <gtest/gtest.h>

#include "engine/engine_testutil.h"
#include "engine/file_crc.h"
#include "platform/system_env.h"
#include "platform/temp_folder.h"
#include "platform/test_env.h"

namespace deltaup {
namespace {

using Files = std::map<std::string, std::string>;

// Reads from the offset already gathered until a read yields nothing. A failed read ends the loop
// just as the end of the file does, so the caller gets a shorter string and no error.
std::string ReadAll(OpenFile& file) {
  std::string bytes;
  uint8_t buffer[4096];
  size_t got = 0;
  while (file.ReadAt(bytes.size(), buffer, sizeof buffer, &got).ok() && got > 0) {
    bytes.append(reinterpret_cast<const char*>(buffer), got);
  }
  return bytes;
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string comes
// back.
std::string BaseName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// Stands in for the delta driver: keeps what it was given, writes a chosen
// output and reports a chosen output progress.
class FakeDeltaDriver : public DeltaDriver {
 public:
  // Keeps its own copy of the delta bytes, so a test can tell by content which reading reached the
  // apply.
  struct Prepared : PreparedDelta {
    std::string delta;
  };
  int Init() override {
    ++inits;
    return 0;
  }
  // Records its inputs first, then writes the output, reports progress and returns the chosen
  // result. The output is appended even when that result is a failure, so a failed apply leaves
  // bytes in the new file, which the step then has to remove.
  int ApplyDeltaPatch(const DeltaApplyFiles& files, const DeltaApplyOptions& options) override {
    applied.push_back({files.delta_name, files.source_name, files.output_name});
    staged = ReadAll(files.delta);
    source = files.source ? ReadAll(*files.source) : "";
    durable = options.durable_output;
    // A null pointer and a reading of another type both come out of the cast as null, so "(none)"
    // means that no reading made by this driver was handed over.
    auto* ahead = dynamic_cast<Prepared*>(options.prepared);
    prepared_delta = ahead != nullptr ? ahead->delta : "(none)";
    files.output.Append(reinterpret_cast<const uint8_t*>(output.data()),
                        output.size());
    if (options.progress != nullptr) {
      for (const auto& report : output_progress) {
        options.progress->Progress(report.first, report.second);
      }
    }
    return result;
  }
  // errno is taken at the moment of the call, so the step must have it hold the error to be
  // printed by then.
  void PrintLastSystemError() override { printed_errors.push_back(errno); }
  std::unique_ptr<PreparedDelta> Prepare(const uint8_t* delta, size_t length) override {
    std::unique_ptr<Prepared> prepared(new Prepared);
    prepared->delta.assign(reinterpret_cast<const char*>(delta), length);
    return prepared;
  }

  // What the next application does.
  int result = 0;
  // Record takes newSize from the length of this string, here 11 bytes, and output_progress
  // repeats that 11 as its total. A test that wants another output has to set it before calling
  // Record.
  std::string output = "new version";
  ProgressSeries output_progress = {{5, 11}, {11, 11}};

  int inits = 0;
  bool durable = false;
  std::vector<std::vector<std::string>> applied;
  std::string staged;
  std::string source;
  std::string prepared_delta;  // the bytes the apply's prepared reading was of
  std::vector<int> printed_errors;
};

class PatchApplierTest : public ::testing::Test {
 protected:
  static constexpr char kOld[] = "the old version";
  static constexpr char kDelta[] = "%XDZ004% stand-in delta";

  // Describes the old version by size and zlib CRC, and the new one only by the size of the
  // driver's present output. The path is encoded as given, so tests can also make records whose
  // path the step must refuse.
  std::vector<uint8_t> Record(const std::string& path,
                              const std::string& old_content = kOld) {
    PatchRecordHeader header;
    header.oldSize = static_cast<uint32_t>(old_content.size());
    header.newSize = static_cast<uint32_t>(driver_.output.size());
    header.oldCrc = ZlibCrc(old_content);
    return encode_patch_record(header, path, Bytes(kDelta));
  }

  PatchResult Apply(const std::vector<uint8_t>& record) {
    return applier_.Apply(install_.path(),
                          PatchRecord(record.data(), record.size()));
  }

  // The order of these members matters. The applier keeps references to env_ and driver_ and calls
  // the driver's Init while it is being constructed, so it comes last; env_ wraps linux_, and cwd_
  // needs the folder work_ has made. Destruction runs the other way round.
  SystemEnv linux_;
  TestEnv env_{&linux_};
  TempFolder install_;
  TempFolder work_;  // the current directory, which the step leaves alone
  CurrentDirectory cwd_{work_.path()};
  RecordingSink sink_;
  FakeDeltaDriver driver_;
  PatchApplier applier_{env_, &sink_, driver_};
};

TEST_F(PatchApplierTest, ConstructionStartsTheDriverAndAppliesAreDurable) {
  PatchApplier second(env_, nullptr, driver_);
  // The fixture's own applier made the first call to Init, and the one above made the second.
  EXPECT_EQ(2, driver_.inits);  // the driver itself works only once
  install_.Write("a.bin", kOld);
  const std::vector<uint8_t> record = Record("a.bin");
  EXPECT_EQ(PatchResult::Updated,
            second.Apply(install_.path(), PatchRecord(record.data(), record.size())));
  EXPECT_TRUE(driver_.durable);
  EXPECT_TRUE(sink_.series.empty());  // that applier reports nowhere
}

// The apply is handed the reading of the record's delta begun before the
// checksum, and a stage the one it is given.
TEST_F(PatchApplierTest, TheDeltaReadAheadReachesTheApply) {
  install_.Write("a.bin", kOld);
  const std::vector<uint8_t> bytes = Record("a.bin");
  const PatchRecord record(bytes.data(), bytes.size());
  EXPECT_EQ(PatchResult::Updated, applier_.Apply(install_.path(), record));
  EXPECT_EQ(kDelta, driver_.prepared_delta);
  // The apply above replaced the file, so the old version is put back. Staging leaves the
  // installed file as it is, so the second stage below needs no such step.
  install_.Write("a.bin", kOld);
  PatchApplier::Staged staged;
  std::unique_ptr<PreparedDelta> prepared = applier_.PrepareRecord(record);
  ASSERT_TRUE(applier_.StageRecord(install_.path(), record, &staged, std::nullopt, prepared.get()));
  EXPECT_EQ(kDelta, driver_.prepared_delta);
  applier_.DiscardStaged(install_.path(), staged);
  // Given no prepared reading, StageRecord does not begin one itself, whereas Apply does.
  ASSERT_TRUE(applier_.StageRecord(install_.path(), record, &staged));
  EXPECT_EQ("(none)", driver_.prepared_delta);
  applier_.DiscardStaged(install_.path(), staged);
}

TEST_F(PatchApplierTest, UpdatesTheFileAndLeavesNothingElse) {
  install_.Write("Data/a.bin", kOld);
  EXPECT_EQ(PatchResult::Updated, Apply(Record("Data\\a.bin")));
  EXPECT_EQ((Files{{"Data/a.bin", "new version"}}), install_.Contents());
  EXPECT_EQ(Files{}, work_.Contents());
  ASSERT_EQ(1u, driver_.applied.size());
  // The names are in the order the driver stored them: delta, source, output. All three lie in the
  // target's own folder, which lets the output replace the target by a rename within that folder.
  const std::vector<std::string>& names = driver_.applied[0];
  EXPECT_EQ(install_.PathOf("Data/a.bin"), names[1]);
  EXPECT_EQ(install_.PathOf("Data/(staged delta)"), names[0]);  // an unnamed file
  EXPECT_EQ(install_.PathOf("Data/" + BaseName(names[2])), names[2]);
  EXPECT_TRUE(IsRunFileName(BaseName(names[2]))) << names[2];
  EXPECT_EQ(kDelta, driver_.staged);
  EXPECT_EQ(kOld, driver_.source);
  // The step calls the printer even after a success, once and with errno at 0.
  EXPECT_EQ(std::vector<int>{0}, driver_.printed_errors);  // prints nothing
  // The checksum's series, then the output's.
  EXPECT_EQ((ProgressSeries{{15, 15}, {15, 15}, {5, 11}, {11, 11}}),
            sink_.series);
}

TEST_F(PatchApplierTest, NeedsMoreFreeBytesThanNewSizeAndDelta) {
  // 11 bytes of output and 23 of delta, without the string's terminator, make 34. With exactly 34
  // bytes free the step refuses; 35 are enough.
  const uint64_t needed = driver_.output.size() + sizeof kDelta - 1;
  struct {
    uint64_t free_bytes;
    PatchResult result;
  } const cases[] = {
      {needed, PatchResult::NotEnoughDiskSpace},
      {needed + 1, PatchResult::Updated},
  };
  // The refused case has to come first: driver_.applied grows over the loop, so its check for
  // emptiness would fail after an update.
  for (const auto& c : cases) {
    install_.Write("a.bin", kOld);
    env_.SetFreeBytes(c.free_bytes);
    env_.ClearCalls();
    EXPECT_EQ(c.result, Apply(Record("a.bin"))) << c.free_bytes;
    if (c.result == PatchResult::NotEnoughDiskSpace) {
      EXPECT_TRUE(env_.FileChanges().empty());
      EXPECT_TRUE(driver_.applied.empty());
      EXPECT_EQ(kOld, install_.Read("a.bin"));
    }
  }
}

// A new version near 4 GiB with its delta needs more than 4 GiB: the sum
// does not wrap to a few bytes that any disk has.
TEST_F(PatchApplierTest, ANewVersionNear4GiBNeedsItsFullSizeFree) {
  PatchRecordHeader header;
  header.oldSize = sizeof kOld - 1;
  // 0xFFFFFFF0 plus the 23 bytes of delta is 4294967303, which in 32 bits would wrap to 7. The 1
  // MiB set free below would pass a check against 7, so only a wider sum gives the expected
  // refusal.
  header.newSize = 0xFFFFFFF0u;
  header.oldCrc = ZlibCrc(kOld);
  const std::vector<uint8_t> record = encode_patch_record(header, "a.bin", Bytes(kDelta));
  install_.Write("a.bin", kOld);
  env_.SetFreeBytes(1 << 20);
  env_.ClearCalls();
  EXPECT_EQ(PatchResult::NotEnoughDiskSpace, Apply(record));
  EXPECT_TRUE(env_.FileChanges().empty());
  EXPECT_TRUE(driver_.applied.empty());
}

TEST_F(PatchApplierTest, MissingOrOtherFileIsACrcMismatchAndTouchesNothing) {
  install_.Write("other.bin", "not the old version");
  // In turn: no such file, a file of neither version's size, and no such folder. All of them give
  // the same result.
  for (const char* path : {"a.bin", "other.bin", "Data\\a.bin"}) {
    env_.ClearCalls();
    sink_.series.clear();
    EXPECT_EQ(PatchResult::CrcMismatch, Apply(Record(path))) << path;
    EXPECT_TRUE(env_.FileChanges().empty()) << path;
  }
  EXPECT_TRUE(driver_.applied.empty());
  EXPECT_EQ((Files{{"other.bin", "not the old version"}}), install_.Contents());
  EXPECT_EQ(Files{}, work_.Contents());
}

TEST_F(PatchApplierTest, MissingFileGivesNoProgress) {
  EXPECT_EQ(PatchResult::CrcMismatch, Apply(Record("a.bin")));
  // The checksum reports progress as it reads, so a file that was never opened leaves the series
  // empty.
  EXPECT_TRUE(sink_.series.empty());
}

TEST_F(PatchApplierTest, ReadOnlyFileIsReplacedAndStaysExecutable) {
  install_.Write("bin/tool", kOld);
  install_.SetMode("bin/tool", 0555);
  EXPECT_EQ(PatchResult::Updated, Apply(Record("bin\\tool")));
  EXPECT_EQ("new version", install_.Read("bin/tool"));
  // The new file takes the old one's permissions with the owner's write bit added: 0555 becomes
  // 0755. The read-only old file does not stop the update, because a rename needs write permission
  // on the folder and not on the file it replaces.
  EXPECT_EQ(0755, install_.Mode("bin/tool"));
}

TEST_F(PatchApplierTest, FolderEndingInASeparatorIsJoinedAsItIs) {
  install_.Write("a.bin", kOld);
  std::vector<uint8_t> record = Record("a.bin");
  EXPECT_EQ(PatchResult::Updated,
            applier_.Apply(install_.path() + "/",
                           PatchRecord(record.data(), record.size())));
  ASSERT_EQ(1u, driver_.applied.size());
  // The applier adds its own "/" without looking at how the folder ends. The doubled separator
  // names the same file, so it shows only in the names handed to the driver.
  EXPECT_EQ(install_.path() + "//a.bin", driver_.applied[0][1]);
  EXPECT_EQ((Files{{"a.bin", "new version"}}), install_.Contents());
}

// Product files may have any name the step once used for its own; only
// files of the run's own shape are an interrupted run's leftovers.
TEST_F(PatchApplierTest, LeftoversGoAndProductFilesOfAnyOtherNameStay) {
  // The last two names come close to the run's shape: one has seven letters where eight are
  // needed, the other an unknown suffix. A looser match in the sweep would delete such product
  // files.
  const Files product = {{"Game.exe.Patch", "a product file"},
                         {"Patch.Tmp", "another product file"},
                         {".deltaup-12-abcdefg.new", "one letter short"},
                         {".deltaup-12-abcdefgh.tmp", "another suffix"}};
  for (const auto& [name, bytes] : product) install_.Write(name, bytes);
  // The step works in the target's folder alone, so a file in the current directory stays whatever
  // its name.
  work_.Write("Patch.Tmp", "a product file in the current folder");
  install_.Write("Game.exe", kOld);
  install_.Write(".deltaup-12-abcdefgh.new", "half a new version from before");
  install_.Write(".deltaup-999-zzzzzzzz.delta", "a stale delta");
  EXPECT_EQ(PatchResult::Updated, Apply(Record("Game.exe")));
  Files after = product;
  after["Game.exe"] = "new version";
  EXPECT_EQ(after, install_.Contents());
  EXPECT_EQ((Files{{"Patch.Tmp", "a product file in the current folder"}}),
            work_.Contents());
}

TEST_F(PatchApplierTest, FailuresAfterTheChecksumLeaveTheOldFileAlone) {
  struct Case {
    const char* name;
    std::function<void(FakeDeltaDriver&, TestEnv&)> arrange;
    bool delta_applied;
  };
  // delta_applied shows how far a step got. The delta is staged and the new file created before
  // the driver runs, so failures there leave it uncalled; the sync and the rename follow the
  // driver.
  const Case cases[] = {
      {"delta command fails",
       [](FakeDeltaDriver& driver, TestEnv&) { driver.result = -6; }, true},
      {"rename fails",
       [](FakeDeltaDriver&, TestEnv& env) {
         env.FailCalls(EnvOp::kRenameInFolder, Status(Status::kBusy, ETXTBSY));
       },
       true},
      {"new version cannot be synced",
       [](FakeDeltaDriver&, TestEnv& env) {
         env.FailCalls(EnvOp::kSyncFile, Status(Status::kIoError, EIO));
       },
       true},
      {"disk full while staging",
       [](FakeDeltaDriver&, TestEnv& env) {
         // The name limits this failure to the file that holds the staged delta; appends to the
         // new version would still work.
         env.FailCalls(EnvOp::kAppend, Status(Status::kNoSpace, ENOSPC),
                       "(unnamed)");
       },
       false},
      {"staging file cannot be created",
       [](FakeDeltaDriver&, TestEnv& env) {
         env.FailCalls(EnvOp::kCreateUnnamed,
                       Status(Status::kAccessDenied, EACCES));
       },
       false},
      {"new version cannot be created",
       [](FakeDeltaDriver&, TestEnv& env) {
         env.FailCalls(EnvOp::kCreateInFolder,
                       Status(Status::kNoSpace, ENOSPC), ".new");
       },
       false},
  };
  for (const Case& c : cases) {
    install_.Write("a.bin", kOld);
    // Assigning over driver_ clears what the last case recorded and chose. The applier's reference
    // stays good, since the object itself is the same.
    driver_ = FakeDeltaDriver();
    env_.ClearFaults();
    c.arrange(driver_, env_);
    EXPECT_EQ(PatchResult::Failed, Apply(Record("a.bin"))) << c.name;
    // Checked straight after the failed step, before any other step opens the folder, so the
    // failed step must have removed its files itself.
    EXPECT_EQ((Files{{"a.bin", kOld}}), install_.Contents()) << c.name;
    EXPECT_EQ(Files{}, work_.Contents()) << c.name;
    EXPECT_EQ(c.delta_applied, !driver_.applied.empty()) << c.name;
  }
}

// A file system without unnamed files stages the delta under a run name,
// removed again once the new version is built.
TEST_F(PatchApplierTest, WithoutUnnamedFilesTheDeltaIsStagedUnderARunName) {
  install_.Write("a.bin", kOld);
  // EOPNOTSUPP sends the step on to a named file, while the EACCES among the failures above ends
  // it.
  env_.FailCalls(EnvOp::kCreateUnnamed, Status(Status::kOther, EOPNOTSUPP));
  EXPECT_EQ(PatchResult::Updated, Apply(Record("a.bin")));
  ASSERT_EQ(1u, driver_.applied.size());
  const std::string staged = BaseName(driver_.applied[0][0]);
  EXPECT_TRUE(IsRunFileName(staged)) << staged;
  EXPECT_EQ(".delta", staged.substr(staged.size() - 6));
  EXPECT_EQ(kDelta, driver_.staged);
  EXPECT_EQ((Files{{"a.bin", "new version"}}), install_.Contents());
}

TEST_F(PatchApplierTest, FailedRenameHasItsErrorPrinted) {
  install_.Write("a.bin", kOld);
  env_.FailCalls(EnvOp::kRenameInFolder, Status(Status::kBusy, ETXTBSY));
  EXPECT_EQ(PatchResult::Failed, Apply(Record("a.bin")));
  // Exactly one call, and with the rename's own error: whatever the step does between the failed
  // rename and the printing must not leave another value in errno.
  EXPECT_EQ(std::vector<int>{ETXTBSY}, driver_.printed_errors);
}

TEST_F(PatchApplierTest, FindsTheFileWithOtherCaseButNotAmongTwins) {
  // Both the folder and the file differ in case from the record's path. The new version takes the
  // name found on disk, not the record's spelling.
  install_.Write("data/A.Bin", kOld);
  EXPECT_EQ(PatchResult::Updated, Apply(Record("DATA\\a.bin")));
  EXPECT_EQ((Files{{"data/A.Bin", "new version"}}), install_.Contents());

  // "DATA" now matches two folders equally well, so the step picks neither and reports a mismatch.
  // An exact spelling settles it, as the last line shows. This part needs a file system that tells
  // case apart.
  install_.Write("Data/a.bin", kOld);  // now "data" and "Data"
  env_.ClearCalls();
  EXPECT_EQ(PatchResult::CrcMismatch, Apply(Record("DATA\\a.bin")));
  EXPECT_TRUE(env_.FileChanges().empty());
  EXPECT_EQ(PatchResult::Updated, Apply(Record("Data\\a.bin")));  // exact
}

TEST_F(PatchApplierTest, UnsoundRecordsFailBeforeAnythingIsTouched) {
  install_.Write("a.bin", kOld);
  const std::vector<uint8_t> good = Record("a.bin");
  // Cut off after 20 bytes, after 30 bytes, and one byte before the end, where the delta is
  // shorter than it should be.
  std::vector<std::vector<uint8_t>> records = {
      std::vector<uint8_t>(good.begin(), good.begin() + 20),
      std::vector<uint8_t>(good.begin(), good.begin() + 30),  // no zero byte
      std::vector<uint8_t>(good.begin(), good.end() - 1),
  };
  // An empty path, a leading separator, a drive letter, "..", a line break, an empty component,
  // and "." and ".." at the start. Both "/" and "\" separate components, so a ".." behind either
  // one is refused.
  for (const char* path : {"", "\\a.bin", "C:\\a.bin", "x/../a.bin", "a\nb",
                           "x\\\\a.bin", ".\\a.bin", "..\\a.bin"}) {
    records.push_back(Record(path));
  }
  for (const auto& record : records) {
    EXPECT_EQ(PatchResult::Failed, Apply(record));
  }
  // Calls, not just FileChanges: an unsound record is refused before its folder is even opened.
  EXPECT_TRUE(env_.Calls().empty());
  EXPECT_TRUE(driver_.applied.empty());
}

using PatchApplierDeltaTest = PatchStepTest;

// Uses real deltas. The new version differs in the middle, where 500 bytes become 700, and by a
// tail, so its length is not the old one's.
TEST_F(PatchApplierDeltaTest, LeavesTheFolderExactlyAsExpected) {
  const std::string old_content = Content(30000, 1);
  std::string new_content = old_content;
  new_content.replace(1000, 500, Content(700, 2));
  new_content += "appended tail";
  enum Setup { kOldFile, kAlteredFile, kNoFile };
  struct {
    const char* name;
    Setup setup;
    bool corrupt_delta;
    PatchResult result;
    Files after;
  } const cases[] = {
      {"updated", kOldFile, false, PatchResult::Updated,
       {{"Data/a.bin", new_content}}},
      {"crc mismatch", kAlteredFile, false, PatchResult::CrcMismatch,
       {{"Data/a.bin", old_content + "x"}}},
      {"missing", kNoFile, false, PatchResult::CrcMismatch, {}},
      {"corrupted delta", kOldFile, true, PatchResult::Failed,
       {{"Data/a.bin", old_content}}},
  };
  for (const auto& c : cases) {
    TempFolder install;
    if (c.setup == kOldFile) install.Write("Data/a.bin", old_content);
    // One byte more than the old version, and not the new version either, so the step must not
    // take it for either of them.
    if (c.setup == kAlteredFile) install.Write("Data/a.bin", old_content + "x");
    std::vector<uint8_t> record =
        MakeRecord(old_content, new_content, "Data\\a.bin");
    if (c.corrupt_delta) {
      // Flips bits in the middle of the delta only. The header and path stay whole, so the
      // installed file passes its checksum and the failure comes from the delta itself.
      PatchRecord view(record.data(), record.size());
      record[view.DeltaOffset() + view.deltaLength() / 2] ^= 0x55;
    }
    EXPECT_EQ(c.result, applier_.Apply(install.path(),
                                       PatchRecord(record.data(), record.size())))
        << c.name;
    EXPECT_EQ(c.after, install.Contents()) << c.name;
    EXPECT_EQ(Files{}, work_.Contents()) << c.name;
  }
}

// A run after an interrupted one: files already replaced are skipped, and
// only a file that is neither version is a mismatch.
TEST_F(PatchApplierDeltaTest, AFileThatIsAlreadyTheNewVersionIsSkipped) {
  const std::string old_content = Content(20000, 6);
  std::string new_content = old_content;
  new_content.replace(7000, 40, Content(90, 7));
  // Has the new version's length but one changed bit, so the size alone cannot tell it from the
  // new version and the digest must be compared.
  std::string same_length = new_content;
  same_length[100] ^= 1;
  const std::vector<uint8_t> record =
      MakeRecord(old_content, new_content, "a.bin");
  struct {
    const char* name;
    std::string installed;
    PatchResult result;
  } const cases[] = {
      {"new version", new_content, PatchResult::Skipped},
      {"new length, other bytes", same_length, PatchResult::CrcMismatch},
      {"other length", new_content + "x", PatchResult::CrcMismatch},
  };
  const std::string leftover = ".deltaup-7-abcdefgh.new";
  for (const auto& c : cases) {
    PatchApplier applier(env_, &sink_);  // a new run: every folder swept
    install_.Write("a.bin", c.installed);
    install_.Write(leftover, "left by an interrupted step");
    // Forgets the calls of the case before, so that the counts below are this step's alone.
    env_.ClearCalls();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.result, applier.Apply(install_.path(),
                                      PatchRecord(record.data(), record.size())))
        << c.name;
    // A digest that does not match is an ordinary answer here, so looking for the new version must
    // print no error.
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << c.name;
    EXPECT_EQ(c.installed, install_.Read("a.bin")) << c.name;
    // One open serves the checksum and the digest.
    EXPECT_EQ(1, env_.CallCount(EnvOp::kOpenInFolder)) << c.name;
    EXPECT_EQ(0, env_.CallCount(EnvOp::kCreateInFolder)) << c.name;
    // Removing the leftover is the one change made. The sweep comes with opening the folder, so it
    // happens even when the file is then skipped or refused.
    ASSERT_EQ(1u, env_.FileChanges().size()) << c.name;
    EXPECT_EQ(install_.PathOf(leftover), env_.FileChanges()[0].name) << c.name;
  }
}

// A re-run on a nearly full disk: the finished file needs no room.
TEST_F(PatchApplierDeltaTest, AFinishedFileIsSkippedWithoutRoomForAnother) {
  const std::string old_content = Content(9000, 8);
  const std::string new_content = old_content + Content(100, 9);
  const std::vector<uint8_t> record = MakeRecord(old_content, new_content, "a.bin");
  // With nothing free, the skip below shows that the step looks for the finished version before it
  // asks for room. The old version does need room and is refused.
  env_.SetFreeBytes(0);
  install_.Write("a.bin", new_content);
  EXPECT_EQ(PatchResult::Skipped, Apply(record));
  install_.Write("a.bin", old_content);
  EXPECT_EQ(PatchResult::NotEnoughDiskSpace, Apply(record));
  EXPECT_EQ(old_content, install_.Read("a.bin"));
}

TEST_F(PatchApplierDeltaTest, SinkSeesTheChecksumThenTheOutputSeries) {
  const std::string old_content = Content(10000, 3);
  const std::string new_content = Content(20000, 4);
  install_.Write("a.bin", old_content);
  std::vector<uint8_t> record = MakeRecord(old_content, new_content, "a.bin");
  ASSERT_EQ(PatchResult::Updated, Apply(record));
  // The checksum reads 4096 bytes at a time, so 10000 bytes come as 4096, 4096 and 1808. The full
  // count is then reported once more at the end.
  const ProgressSeries checksum = {
      {4096, 10000}, {8192, 10000}, {10000, 10000}, {10000, 10000}};
  // There must be at least one report beyond the checksum's; this also keeps the iterator range
  // below within the series.
  ASSERT_GT(sink_.series.size(), checksum.size());
  EXPECT_EQ(checksum, ProgressSeries(sink_.series.begin(),
                                     sink_.series.begin() + checksum.size()));
  // How often the output is reported is left open. What is held to is a total of 20000 in each
  // report, counts that never go back, and an end at the full size.
  uint32_t last = 0;
  for (size_t i = checksum.size(); i < sink_.series.size(); ++i) {
    EXPECT_EQ(20000u, sink_.series[i].second);
    EXPECT_GE(sink_.series[i].first, last);
    EXPECT_LE(sink_.series[i].first, 20000u);
    last = sink_.series[i].first;
  }
  EXPECT_EQ(20000u, last);
}

TEST_F(PatchApplierDeltaTest, PrintsTheMovesErrorTextAndNothingOnSuccess) {
  const std::string old_content = Content(5000, 5);
  std::vector<uint8_t> record =
      MakeRecord(old_content, old_content + "more", "a.bin");
  install_.Write("a.bin", old_content);
  env_.FailCalls(EnvOp::kRenameInFolder, Status(Status::kBusy, ETXTBSY));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(PatchResult::Failed, Apply(record));
  // The real driver writes the system's text for the error and a line break to standard output.
  EXPECT_EQ(std::string(g_strerror(ETXTBSY)) + "\n",
            ::testing::internal::GetCapturedStdout());
  EXPECT_EQ((Files{{"a.bin", old_content}}), install_.Contents());

  env_.ClearFaults();
  ::testing::internal::CaptureStdout();
  // The same record and applier succeed once the rename works again, since the failed step left
  // the old file in place.
  EXPECT_EQ(PatchResult::Updated, Apply(record));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(Files{}, work_.Contents());
}

}  // namespace
}  // namespace deltaup
