/*
 * Tests how the catalogue is filled from a payload and which start-up errors follow from it.
 * CopyTextLine and FindStartupErrors are mostly called directly with hand-made input, while the
 * fixture tests build a payload image and read it through a ResourceReader. The icon test parses
 * its own images and needs no fixture.
 */
#include "shell/patch_catalogue.h"

#include <gtest/gtest.h>

#include "shell/shell_testutil.h"

namespace deltaup {
namespace {

// The span only borrows the string's bytes, so the string must outlive it.
ByteSpan Span(const std::string& bytes) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

TEST(CopyTextLineTest, StopsAtCrOrNulAndKeepsABareLf) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // The case with a NUL gives its length of 4, because a string made from the bare literal would
  // already end at the NUL and the test would prove nothing.
  const Case cases[] = {
      {"Demo\r\n", u"Demo"},          {"abc\n", u"abc\n"},
      {std::string("ab\0c", 4), u"ab"}, {"\r\n", u""},
      {"no end", u"no end"},          {"\xE9t\xE9\r\n", u"\u00E9t\u00E9"},
  };
  for (const Case& c : cases) {
    // Starts with other text, so a result with "old text" in front would show that the target was
    // not cleared.
    std::u16string target = u"old text";
    CopyTextLine(&target, Span(c.bytes));
    EXPECT_EQ(target, c.text) << c.bytes;
  }
}

class CatalogueTest : public ShellTest {
 protected:
  // The catalogue owns its strings and outlives the local reader. The image stays in store_, so a
  // test can open a second reader on it afterwards.
  PatchCatalogue Read(const std::vector<PayloadResource>& resources) {
    Image(resources);
    ResourceReader reader(store_, log_);
    return ReadPatchCatalogue(reader);
  }
};

TEST_F(CatalogueTest, NamesInAscendingOrderAndTheLastTextWins) {
  // The records are given out of order on purpose. PATCH_TITLEX and the lower-case "patch" show
  // that a type must match in full and in case: neither may change the title or add a record name.
  const PatchCatalogue catalogue = Read({
      {"PATCH", "C_0000", Bytes("c")},
      {"PATCH", "A_0000", Bytes("a")},
      {"PATCH", "B_0000", Bytes("b")},
      {"PATCH_TITLE", "A", Bytes("First\r\n")},
      {"PATCH_TITLE", "B", Bytes("Second\r\n")},
      {"PATCH_BASEFILE", "BASEFILE", Bytes("Game.exe\r\n")},
      {"PATCH_TITLEX", "TITLE", Bytes("not a title\r\n")},
      {"patch", "LOWER", Bytes("not a record")},
  });
  EXPECT_EQ(catalogue.title, u"Second");
  EXPECT_EQ(catalogue.base_file, u"Game.exe");
  EXPECT_EQ(catalogue.names,
            (std::vector<std::u16string>{u"A_0000", u"B_0000", u"C_0000"}));
  // Reading a payload whose texts are all present must not show a message box.
  EXPECT_TRUE(dialog_.calls().empty());
}

TEST_F(CatalogueTest, AMissingResourceIsReportedWithItsBox) {
  Read({{"PATCH", "A", Bytes("a")}});
  ResourceReader reader(store_, log_);
  EXPECT_TRUE(reader.GetResource(u"PATCH", u"A"));
  EXPECT_FALSE(reader.GetResource(u"PATCH", u"B"));
  // A name no 8-bit name widens to matches nothing, not a shortened one.
  EXPECT_FALSE(reader.GetResource(u"PATCH", u"A\u0100"));
  // One box for each of the two failed calls; neither reading the catalogue nor the successful
  // call added any.
  EXPECT_EQ(dialog_.calls().size(), 2u);
  EXPECT_NE(work_.Read("PatchReport.txt").find("ERROR: [GetResource] : PATCH B: "),
            std::string::npos);
}

using StartupKindsTest = ShellTest;

// A release of new files alone has patches to apply; a kind of entry the
// patcher does not know would be left undone, so it does not start.
TEST_F(StartupKindsTest, EntriesCountAsPatchesAndUnknownKindsAreRefused) {
  // Must stay in scope as long as icon is used, which only points to these bytes.
  const std::vector<uint8_t> png = TinyPng();
  const std::optional<ByteSpan> icon = ByteSpan{png.data(), png.size()};
  PatchCatalogue only_new_files;
  only_new_files.title = u"Demo";
  only_new_files.base_file = u"Game.exe";
  only_new_files.new_files = {u"N1"};
  // With names empty and one new file EntryCount is 1, so "No Patches Found." must not appear.
  EXPECT_EQ(FindStartupErrors(only_new_files, icon), u"");

  std::vector<PayloadResource> resources = PatcherResources("Demo", "Game.exe", {});
  // Two names of one unknown type must give a single line. The '?' is a mode that cannot be
  // decoded, and OTHER lacks the "PATCH_" prefix, so it gives no line at all.
  resources.push_back({"PATCH_FUTURE", "X", {1}});
  resources.push_back({"PATCH_FUTURE", "Y", {2}});
  resources.push_back({"PATCH_UPDATEMODE", "MODE", {'?'}});
  resources.push_back({"OTHER", "X", {3}});
  Image(resources);
  ResourceReader reader(store_, log_);
  // The title and base file are present, so their lines are absent. The missing patches are named
  // first, then the unknown kinds in the order the catalogue met them.
  EXPECT_EQ(FindStartupErrors(ReadPatchCatalogue(reader), icon),
            u"No Patches Found.\n"
            u"PATCH_FUTURE is a kind of entry this patcher does not know.\n"
            u"PATCH_UPDATEMODE is a kind of entry this patcher does not know.\n");
}

TEST(StartupErrorsTest, OneLineForEachMissingPartInCheckOrder) {
  const std::vector<uint8_t> png = TinyPng();
  const std::optional<ByteSpan> icon = ByteSpan{png.data(), png.size()};
  PatchCatalogue complete;
  complete.title = u"Demo";
  complete.base_file = u"Game.exe";
  complete.names = {u"A"};
  EXPECT_EQ(FindStartupErrors(complete, icon), u"");
  // Works on a copy, so complete stays the valid starting point, and only the title and the icon
  // are missing.
  PatchCatalogue no_title = complete;
  no_title.title.clear();
  EXPECT_EQ(FindStartupErrors(no_title, std::nullopt),
            u"PATCH_TITLE not Found.\nICON not Found.\n");
  // A default catalogue lacks everything, which fixes the order of all four lines.
  EXPECT_EQ(FindStartupErrors(PatchCatalogue{}, std::nullopt),
            u"PATCH_TITLE not Found.\nPATCH_BASEFILE not Found.\n"
            u"No Patches Found.\nICON not Found.\n");
}

TEST(ProgramIconTest, OnlyAPngImageIsAnIcon) {
  const std::vector<uint8_t> png = TinyPng();
  struct Case {
    std::vector<PayloadResource> resources;
    bool found;
  };
  // Each failing case differs from the first in one respect: the content, the resource's name or
  // its type.
  const Case cases[] = {
      {{{"ICON", "ICON", png}}, true},
      {{{"ICON", "ICON", Bytes("GIF89a")}}, false},
      {{{"ICON", "OTHER", png}}, false},
      {{{"ICONS", "ICON", png}}, false},
  };
  for (const Case& c : cases) {
    // Kept in a named variable because Parse is given just a span over it, and the store is still
    // searched below.
    const std::vector<uint8_t> image = BuildPayload(0, c.resources).bytes;
    const ResourceStore store =
        ResourceStore::Parse(ByteSpan{image.data(), image.size()});
    EXPECT_EQ(LoadProgramIcon(store).has_value(), c.found)
        << c.resources[0].type << "/" << c.resources[0].name;
  }
}

}  // namespace
}  // namespace deltaup
