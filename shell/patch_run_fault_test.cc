// Every platform call of a patch run over several records failed in turn,
// in every way that fits it: each file stays as it was or becomes new, the
// counts and the report name every record that did not get there, nothing
// of the step's own is left where it could clean up, and a run again once
// the fault is gone finishes the update.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/run_file_names.h"
#include "shell/patch_run.h"
#include "shell/shell_testutil.h"

namespace deltaup {
namespace {

namespace fs = std::filesystem;

struct Product {
  const char* resource;
  const char* path;      // in the record
  const char* relative;  // below the install folder
  std::string old_bytes;
  std::string new_bytes;
  bool starts_new;  // as after an interrupted run
};

// The report's entries: the file each names, with its message.
std::map<std::string, std::string> ReportEntries(const std::string& report) {
  std::map<std::string, std::string> entries;
  std::istringstream lines(report);
  std::string line;
  std::string message;
  const std::string error = "ERROR: [WorkThead] : ";
  while (std::getline(lines, line)) {
    if (line.rfind(error, 0) == 0) message = line.substr(error.size());
    if (line.rfind("FILE: ", 0) == 0) entries[line.substr(6)] = message;
  }
  return entries;
}

class PatchRunFaultTest : public ShellTest {
 protected:
  PatchRunFaultTest() {
    products_ = {
        {"A", "data\\a.bin", "data/a.bin", Pattern(7000, 1), "", false},
        {"B", "b.bin", "b.bin", Pattern(5000, 2), "", true},
        {"C", "c.bin", "c.bin", Pattern(3000, 3), "", false},
    };
    std::map<std::string, std::vector<uint8_t>> records;
    for (Product& product : products_) {
      product.new_bytes = product.old_bytes;
      product.new_bytes.insert(1000, Pattern(200, product.relative[0]));
      records[product.resource] =
          MakeRecord(product.old_bytes, product.new_bytes, product.path);
    }
    Image(PatcherResources("Demo", "Game.exe", records));
    ResourceReader reader(store_, log_);
    catalogue_ = ReadPatchCatalogue(reader);
  }

  static std::string Pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed * 13) % 251);
    return bytes;
  }

  void Reset() {
    env_.ClearFaults();
    install_.RemoveAll("");  // a.bin may have been left read-only
    fs::create_directory(install_.path());
    fs::remove(work_.PathOf("PatchReport.txt"));
    install_.Write("Game.exe", "base");
    for (const Product& product : products_) {
      install_.Write(product.relative,
                     product.starts_new ? product.new_bytes : product.old_bytes);
    }
    install_.SetMode("data/a.bin", 0444);
    // The same names in every run, so that a call is known by its file.
    env_.SetRandomNumbers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    env_.ClearCalls();
  }

  RunOutcome Run() {
    RecordingDialog dialog;
    dialog.AnswerBrowser(install_.path());
    ResourceReader reader(store_, log_);
    return PatchRunThread(PatchRunContext{env_, dialog, catalogue_, reader, log_});
  }

  // The steps' own files: staged deltas and new versions.
  bool LeftSomething() {
    for (const auto& [name, bytes] : install_.Contents()) {
      if (IsRunFileName(fs::path(name).filename().string())) return true;
    }
    return false;
  }

  // The report, wherever the run could write it.
  std::string Report() {
    return work_.Read("PatchReport.txt") + install_.Read("PatchReport.txt");
  }

  // Whether the fault failed a call that writes the report, so that entries
  // may be lost without notice.
  static bool HitTheReport(const std::vector<EnvCall>& calls, size_t k,
                           const Fault& fault) {
    for (size_t j = k; j < calls.size() && (j == k || !fault.once); ++j) {
      if (calls[j].op == fault.op &&
          calls[j].name.find("PatchReport.txt") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::vector<Product> products_;
  TempFolder install_;
  PatchCatalogue catalogue_;
};

TEST_F(PatchRunFaultTest, EveryFaultPointLeavesOldOrNewAndARunAgainFinishes) {
  Reset();
  const RunOutcome clean = Run();
  ASSERT_EQ(2, clean.counters.updated);
  ASSERT_EQ(1, clean.counters.skipped);
  const std::vector<EnvCall> calls = env_.FallibleCalls();
  const std::map<std::string, std::string> failures = {
      {"CRC MISMATCH", ""}, {"FAILED", ""}, {"Not Enough Disk Space", ""}};
  int points = 0;
  for (size_t k = 0; k < calls.size(); ++k) {
    for (const SweptFault& swept : FaultsAt(calls, k)) {
      const std::string what = "call " + std::to_string(k) + " (" + calls[k].name +
                               "): " + swept.label;
      Reset();
      env_.InjectFault(swept.fault);
      const RunOutcome outcome = Run();
      const std::vector<EnvCall> faulted = env_.FallibleCalls();
      ASSERT_GT(faulted.size(), k) << what;
      ASSERT_EQ(calls[k].name, faulted[k].name) << what;  // the call meant

      const auto entries = ReportEntries(Report());
      const bool report_hit = HitTheReport(faulted, k, swept.fault);
      int updated = 0;
      int skips = 0;
      int failed = 0;
      for (const Product& product : products_) {
        const std::string now = install_.Read(product.relative);
        const std::string& before = product.starts_new ? product.new_bytes : product.old_bytes;
        const auto entry = entries.find(product.path);
        EXPECT_TRUE(now == product.old_bytes || now == product.new_bytes)
            << what << " " << product.path;
        if (now != before) {
          ++updated;
          EXPECT_EQ(entries.end(), entry) << what << " " << product.path;
          continue;
        }
        if (entry == entries.end()) {
          EXPECT_TRUE(report_hit) << what << " " << product.path << " not reported";
          continue;
        }
        const bool skipped = entry->second == "Skip";
        EXPECT_TRUE(skipped ? product.starts_new : failures.count(entry->second) > 0)
            << what << " " << product.path << ": " << entry->second;
        skipped ? ++skips : ++failed;
      }
      EXPECT_EQ(updated, outcome.counters.updated) << what;
      EXPECT_EQ(3, outcome.counters.updated + outcome.counters.skipped +
                       outcome.counters.failed)
          << what;
      if (!report_hit) {
        EXPECT_EQ(skips, outcome.counters.skipped) << what;
        EXPECT_EQ(failed, outcome.counters.failed) << what;
      }
      if (swept.fault.op != EnvOp::kDeleteInFolder) {
        EXPECT_FALSE(LeftSomething()) << what;
      }

      env_.ClearFaults();
      const RunOutcome again = Run();
      EXPECT_EQ(0, again.counters.failed) << what;
      EXPECT_EQ(3, again.counters.updated + again.counters.skipped) << what;
      for (const Product& product : products_) {
        EXPECT_EQ(product.new_bytes, install_.Read(product.relative))
            << what << " " << product.path;
      }
      EXPECT_FALSE(LeftSomething()) << what;
      ++points;
    }
  }
  EXPECT_GT(points, 150);
  std::printf("patch run of %zu records: %zu platform calls, %d fault points swept\n",
              products_.size(), calls.size(), points);
}

}  // namespace
}  // namespace deltaup
