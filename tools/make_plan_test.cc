/*
 * Checks the planning of a patcher on made-up listings, so no file or folder has to exist. Each
 * test starts from a Fixture whose plan has no refusals, alters the request, the trees or the
 * comparison, and calls Plan. As the starting point is valid, a refusal in the result comes from
 * the alteration alone. The comparison is filled in by hand, so it must be kept in step with the
 * trees.
 */
#include "tools/make_plan.h"

#include <gtest/gtest.h>

#include <functional>

namespace deltaup {
namespace {

// Trees held in memory: a plan looks only at the listings.
struct Fixture {
  // Filled in member order: old folder, new folder, title, base file. The three switches keep
  // their default of false.
  MakeRequest request{"/old", "/new", "Demo", "Game.exe"};
  ProductTree old_tree;
  ProductTree new_tree;
  TreeComparison comparison;

  // Two changed files, one of them the base file, which both trees must hold for a plan without
  // refusals.
  Fixture() {
    old_tree.files = {{"Game.exe", 10}, {"b.dat", 3}};
    new_tree.files = {{"Game.exe", 11}, {"b.dat", 4}};
    comparison.changed = {{"Game.exe", 10, 11}, {"b.dat", 3, 4}};
  }
  // Updates both listings and the comparison together, as the plan does not compare the trees
  // itself.
  void Change(const std::string& relative, uint64_t old_size, uint64_t new_size) {
    old_tree.files[relative] = old_size;
    new_tree.files[relative] = new_size;
    comparison.changed.push_back({relative, old_size, new_size});
  }
  // Touches only the new tree, since an added file has no old size.
  void Add(const std::string& relative, uint64_t size) {
    new_tree.files[relative] = size;
    comparison.added.push_back(relative);
  }
  MakePlan Plan() const { return PlanPatcher(request, old_tree, new_tree, comparison); }
};

TEST(MakePlanTest, OrdersJobsByResourceName) {
  Fixture fixture;
  fixture.Change("Data/x.bin", 1, 1);
  fixture.Change("Data.pak", 1, 1);
  MakePlan plan = fixture.Plan();
  ASSERT_TRUE(plan.refusals.empty());
  std::vector<std::string> names;
  for (const RecordJob& job : plan.jobs) names.push_back(job.resource_name);
  // Path order would put "Data.pak" first and "b.dat" last.
  EXPECT_EQ(names, (std::vector<std::string>{"B_DAT_0000", "DATA_PAK_0000", "DATA_X_BIN_0000",
                                             "GAME_EXE_0000"}));
  // Index 2 is DATA_X_BIN_0000. The path in the record has backslashes, while the paths on disk
  // keep "/".
  EXPECT_EQ(plan.jobs[2].record_path, "Data\\x.bin");
  EXPECT_EQ(plan.jobs[2].old_file, "/old/Data/x.bin");
  EXPECT_EQ(plan.jobs[2].new_file, "/new/Data/x.bin");
}

// New files follow the records, in their own name order, with their modes;
// a tree that only gains files needs no record.
TEST(MakePlanTest, NewFilesFollowTheRecords) {
  Fixture fixture;
  // Only the comparison is emptied; the base file stays in both trees, as its presence is still
  // checked.
  fixture.comparison.changed.clear();
  // Added in the opposite of name order, so the test fails if the new files are left unsorted.
  fixture.Add("z/first.dat", 5);
  fixture.Add("Tool", 7);
  fixture.new_tree.modes["Tool"] = 0755;
  MakePlan plan = fixture.Plan();
  ASSERT_TRUE(plan.refusals.empty()) << plan.refusals[0];
  ASSERT_EQ(plan.jobs.size(), 2u);
  EXPECT_EQ(plan.jobs[0].resource_name, "TOOL_0000");
  EXPECT_TRUE(plan.jobs[0].is_new_file);
  EXPECT_EQ(plan.jobs[0].mode, 0755u);
  EXPECT_EQ(plan.jobs[0].new_size, 7u);
  EXPECT_EQ(plan.jobs[1].record_path, "z\\first.dat");
  EXPECT_EQ(plan.jobs[1].mode, 0644u);  // no mode listed: a plain file's
}

// Each case brings in a single fault and names a part of the message it should cause.
TEST(MakePlanTest, RefusesWhatTheFormatCannotCarry) {
  const struct {
    const char* what;
    std::function<void(Fixture&)> change;
    const char* message;
  } cases[] = {
      {"title with CR", [](Fixture& f) { f.request.title = "Demo\r"; }, "carriage return"},
      {"title above 0x7F", [](Fixture& f) { f.request.title = "D\xE9mo"; }, "the byte 0xE9"},
      {"empty title", [](Fixture& f) { f.request.title = ""; }, "the title is empty"},
      {"base file not in the new tree", [](Fixture& f) { f.new_tree.files.erase("Game.exe"); },
       "is not a file of the new tree /new"},
      {"base file not in the old tree", [](Fixture& f) { f.old_tree.files.erase("Game.exe"); },
       "would accept no install folder"},
      {"base file above 0x7F",
       [](Fixture& f) {
         // The odd name is put into both trees, so that its byte is the only fault and no refusal
         // for a missing base file joins it.
         f.request.base_file = "G\xE4me.exe";
         f.old_tree.files[f.request.base_file] = f.new_tree.files[f.request.base_file] = 1;
       },
       "the base file name"},
      {"path above 0x7F", [](Fixture& f) { f.Change("Caf\xC3\xA9.txt", 1, 2); }, "0xC3"},
      {"path with CR", [](Fixture& f) { f.Change("a\rb", 1, 2); }, "carriage return"},
      {"path with a backslash", [](Fixture& f) { f.Change("a\\b", 1, 2); }, "separator"},
      {"path with a drive", [](Fixture& f) { f.Change("C:x", 1, 2); }, "path with a drive"},
      {"old file of 4 GiB", [](Fixture& f) { f.Change("huge", 1ull << 32, 1); },
       "4 GiB or more in the old tree"},
      {"new file of 4 GiB", [](Fixture& f) { f.Change("huge", 1, 1ull << 32); },
       "4 GiB or more in the new tree"},
      {"names that clash", [](Fixture& f) { f.Change("b_dat", 1, 2); },
       "\"b.dat\" and \"b_dat\" would both be resource B_DAT_0000"},
      {"nothing changed", [](Fixture& f) { f.comparison.changed.clear(); },
       "the trees do not differ; a patcher needs something to carry"},
      {"nothing but removals, kept",
       [](Fixture& f) {
         // One removed file, one removed folder and one link without a new target: with
         // keep_removed set, none of them gives the patcher anything to do.
         f.comparison.changed.clear();
         f.comparison.removed = {"old.dat"};
         f.comparison.removed_folders = {"Old"};
         f.comparison.links = {{"link", "old.dat", ""}};
         f.request.keep_removed = true;
       },
       "the trees do not differ"},
      {"new file with CR", [](Fixture& f) { f.Add("a\rb", 1); }, "carriage return"},
      {"new file of 4 GiB", [](Fixture& f) { f.Add("huge", 1ull << 32); },
       "is 4 GiB or more; a new file's size is 32-bit"},
      {"new files whose names clash", [](Fixture& f) { f.Add("n.x", 1), f.Add("n_x", 1); },
       "\"n.x\" and \"n_x\" would both be resource N_X_0000"},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case, so that no fault carries over to the next.
    Fixture fixture;
    c.change(fixture);
    MakePlan plan = fixture.Plan();
    // Exactly one refusal also shows that a fault does not set off others. ASSERT guards the index
    // below, and a failure ends the remaining cases.
    ASSERT_EQ(plan.refusals.size(), 1u) << c.what;
    EXPECT_NE(plan.refusals[0].find(c.message), std::string::npos)
        << c.what << ": " << plan.refusals[0];
  }
}

TEST(MakePlanTest, FilesJustBelow4GiBAreCarried) {
  Fixture fixture;
  // 4,294,967,295 is the largest 32-bit value and must pass; the 4 GiB cases above are one byte
  // larger and are refused.
  fixture.Change("big", kLargestFileSize, kLargestFileSize - 1);
  EXPECT_TRUE(fixture.Plan().refusals.empty());
}

TEST(MakePlanTest, KeepsTheListingsRefusals) {
  Fixture fixture;
  fixture.comparison.refusals = {"/old/link: is a symbolic link"};
  // Comparing the whole list shows both that the refusal is passed on and that the plan adds none
  // of its own.
  EXPECT_EQ(fixture.Plan().refusals, fixture.comparison.refusals);
}

}  // namespace
}  // namespace deltaup
