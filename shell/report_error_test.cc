/*
 * Checks the report text and the dialog calls that ReportLog leaves behind, with the clock set so
 * that whole entries can be compared.
 */
#include "shell/report_error.h"

#include <gtest/gtest.h>

#include "shell/shell_testutil.h"

namespace deltaup {
namespace {

using Calls = std::vector<std::string>;

class ReportLogTest : public ShellTest {
 protected:
  ReportLogTest() { env_.SetNowUtc(UtcTime{2010, 3, 1, 9, 5, 59}); }
};

TEST_F(ReportLogTest, AppendsEntriesAndShowsTheBoxOnlyWhenAsked) {
  log_.SetMessageTable(SelectMessageTable("fr"));
  log_.ReportError(u"data\\a.txt", u"WorkThead", log_.texts()[TextFileNotFound],
                   false);
  log_.ReportError(std::nullopt, u"Init", u"PATCH_TITLE not Found.\n", true);
  // The date is day first and the 59 seconds are dropped. The accented letter is the single byte
  // E9, not UTF-8, and the entry without a target path has no FILE line.
  EXPECT_EQ(work_.Read("PatchReport.txt"),
            "01/03/2010 @ 09:05\nERROR: [WorkThead] : Fichier non trouv\xE9\n"
            "FILE: data\\a.txt\n\n"
            "01/03/2010 @ 09:05\nERROR: [Init] : PATCH_TITLE not Found.\n\n\n");
  EXPECT_EQ(dialog_.calls(),
            (Calls{"box error none \"Erreur\" "
                   "\"[Init]:\n\nPATCH_TITLE not Found.\n\""}));
}

TEST_F(ReportLogTest, AFileHeldElsewhereLosesTheEntryButNotTheBox) {
  env_.FailCalls(EnvOp::kNewLockedAppendFile, Status(Status::kBusy, 11));
  log_.ReportError(std::nullopt, u"GetResource", u"gone", true);
  EXPECT_FALSE(env_.FileExists(work_.PathOf("PatchReport.txt")));
  // A busy file brings no notice of a lost entry, so the error box is the one call.
  EXPECT_EQ(dialog_.calls(),
            (Calls{"box error none \"Error\" \"[GetResource]:\n\ngone\""}));
}

}  // namespace
}  // namespace deltaup
