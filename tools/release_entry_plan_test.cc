/*
 * Checks which entries PlanReleaseEntries makes from a hand-written comparison and which it
 * refuses. Fixture starts from a comparison that plans without refusals; a test changes one option
 * or one item, calls Plan again and looks at the difference. Links and folders exist only in the
 * comparison, as planning them opens no file.
 */
#include "tools/release_entry_plan.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/env_linux.h"
#include "platform/temp_folder.h"

namespace deltaup {
namespace {

// A comparison held in memory over small old and new trees on disk, which
// the plan reads only for the CRC-32 of removed and mode-changed files.
struct Fixture {
  Fixture() {
    request_.old_dir = dir_.PathOf("old");
    request_.new_dir = dir_.PathOf("new");
    dir_.Write("old/gone.txt", "gone");
    dir_.Write("new/run.sh", "run");
    // The sizes are written by hand and must match the files: "gone" has 4 bytes, and "run" has
    // the 3 given in mode_changes.
    old_tree_.files = {{"gone.txt", 4}};
    comparison_.removed = {"gone.txt"};
    comparison_.mode_changes = {{"run.sh", 3, 0644, 0755}};
    // The first link changes its target; the second, with an empty new target, is a removal.
    comparison_.links = {{"lib/current", "v1", "v2"}, {"old-link", "x", ""}};
    comparison_.created_folders = {"Saves"};
    comparison_.removed_folders = {"Cache"};
  }
  ReleaseEntries Plan() { return PlanReleaseEntries(env_, request_, old_tree_, comparison_); }

  LinuxEnv env_;
  TempFolder dir_;
  MakeRequest request_;
  ProductTree old_tree_;
  TreeComparison comparison_;
};

TEST(ReleaseEntryPlanTest, KeepRemovedLeavesOutEveryRemovalAndNothingElse) {
  Fixture f;
  ReleaseEntries all = f.Plan();
  // The streamed message is evaluated only when the assertion fails, so refusals[0] is not touched
  // while the list is empty.
  ASSERT_TRUE(all.refusals.empty()) << all.refusals[0];
  EXPECT_EQ(all.removed.size(), 1u);
  EXPECT_EQ(all.removed[0].entry.size, 4u);
  EXPECT_EQ(all.links.size(), 2u);
  EXPECT_EQ(all.folders.size(), 2u);
  f.request_.keep_removed = true;
  ReleaseEntries kept = f.Plan();
  EXPECT_TRUE(kept.removed.empty());
  // Only "old-link" goes. "lib/current" has a new target, so it stays, with its path in backslash
  // form.
  ASSERT_EQ(kept.links.size(), 1u);
  EXPECT_EQ(kept.links[0].entry.path, "lib\\current");
  ASSERT_EQ(kept.folders.size(), 1u);
  EXPECT_EQ(kept.folders[0].entry.action, FolderEntry::kCreate);
  EXPECT_EQ(kept.modes.size(), 1u);
}

// Each case makes one item unfit. The 4 GiB size exists only in the listing, the file on disk
// keeping its 4 bytes, and the path with a carriage return is refused before anything tries to
// open it.
TEST(ReleaseEntryPlanTest, RefusesWhatAnEntryCannotCarry) {
  const struct {
    const char* what;
    std::function<void(Fixture&)> change;
    const char* message;
  } cases[] = {
      {"removed file that cannot be read",
       [](Fixture& t) { t.comparison_.removed.push_back("missing"); },
       "\"missing\" cannot be read"},
      {"removed file of 4 GiB",
       [](Fixture& t) { t.old_tree_.files["gone.txt"] = 1ull << 32; },
       "\"gone.txt\" is 4 GiB or more"},
      {"mode change of a path with CR",
       [](Fixture& t) { t.comparison_.mode_changes[0].relative = "a\rb"; },
       "carriage return"},
      {"link target with a control character",
       [](Fixture& t) { t.comparison_.links[0].new_target = "v\t2"; },
       "\"lib/current\" cannot be carried: a link target with a control character"},
      {"folders whose names clash",
       [](Fixture& t) { t.comparison_.removed_folders.push_back("saves"); },
       "\"Saves\" and \"saves\" would both be resource SAVES_0000"},
      {"link climbing out",
       [](Fixture& t) { t.comparison_.links[1].old_target = "../../x"; },
       "\"old-link\" is a symbolic link to \"../../x\", outside the product"},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps one change from adding refusals to the next.
    Fixture fixture;
    c.change(fixture);
    ReleaseEntries entries = fixture.Plan();
    // Exactly one refusal shows that the other items still plan and that the bad one is not
    // reported twice.
    ASSERT_EQ(entries.refusals.size(), 1u) << c.what;
    EXPECT_NE(entries.refusals[0].find(c.message), std::string::npos)
        << c.what << ": " << entries.refusals[0];
  }
}

}  // namespace
}  // namespace deltaup
