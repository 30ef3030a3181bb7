#include "tools/patcher_inspection.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shell/payload_writer.h"
#include "shell/resource_store.h"
#include "tools/default_icon.h"

namespace deltaup {
namespace {

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The sizes and the instruction count are fixed, so the expected rows can be written by hand; the
// delta is the five letters of "delta", which gives deltaLength 5. An old_crc of 0 makes the
// record one that FindRecordFault refuses.
std::vector<uint8_t> Record(const std::string& path, uint32_t old_crc) {
  PatchRecordHeader header;
  header.oldSize = 3;
  header.newSize = 4;
  header.instructionCount = 2;
  header.oldCrc = old_crc;
  return encode_patch_record(header, path, {'d', 'e', 'l', 't', 'a'});
}

// B_0000 stands before A_0000 on purpose: the listing must come out in catalogue order, not in the
// order given here. Other tests replace elements by position, so a new resource belongs at the
// end.
std::vector<PayloadResource> CompleteResources() {
  return {{"PATCH_TITLE", "TITLE", Text("Demo\r\n")},
          {"PATCH_BASEFILE", "BASEFILE", Text("Game.exe\r\n")},
          {"PATCH", "B_0000", Record("b", 0xABCDEF01)},
          {"PATCH", "A_0000", Record("Dir\\a", 0x1234)},
          {"ICON", "ICON",
           std::vector<uint8_t>(kDefaultIconPng, kDefaultIconPng + kDefaultIconPngSize)}};
}

// An executable image with the resources appended; kept alive by the test.
std::vector<uint8_t> Image(const std::vector<PayloadResource>& resources) {
  std::vector<uint8_t> image = Text("EXE");
  // The payload is built for the offset at which it will be appended, here 3, the length of "EXE".
  PayloadBytes payload = BuildPayload(image.size(), resources);
  EXPECT_EQ(payload.error, "");
  image.insert(image.end(), payload.bytes.begin(), payload.bytes.end());
  return image;
}

PatcherInspection Inspect(const std::vector<uint8_t>& image) {
  return InspectPatcher({image.data(), image.size()});
}

TEST(PatcherInspectionTest, PrintsTextsAndRecordsInCatalogueOrder) {
  // The image needs a variable of its own because the records in the inspection point into its
  // bytes while they are printed.
  std::vector<uint8_t> image = Image(CompleteResources());
  PatcherInspection inspection = Inspect(image);
  EXPECT_TRUE(inspection.problems.empty());
  std::ostringstream out;
  PrintInspection(out, inspection);
  EXPECT_EQ(out.str(), "title: Demo\n"
                       "base file: Game.exe\n"
                       "icon: " + std::to_string(kDefaultIconPngSize) + " bytes\n"
                       "records: 2\n"
                       "resource\tpath\toldSize\tnewSize\toldCrc\tdeltaLength\tinstructionCount\n"
                       "A_0000\tDir\\a\t3\t4\t00001234\t5\t2\n"
                       "B_0000\tb\t3\t4\tabcdef01\t5\t2\n"
                       "update mode: PER_FILE (no mode entry)\n");
}

// Each kind in its table; an entry that does not read, an update mode the
// patcher does not know and a kind it does not know are each a problem.
TEST(PatcherInspectionTest, ListsEveryKindOfEntryAndNamesTheFaultyOnes) {
  std::vector<PayloadResource> resources = CompleteResources();
  // Both links lead to "/etc", but only L_0000 carries kMayLeaveTree; OUT_0000 lacks it and so
  // must fail to decode.
  const std::vector<PayloadResource> entries = {
      {"PATCH_NEWFILE", "N_0000", EncodeNewFileEntry("Dir\\n", 3, 0755, Text("xyz"))},
      {"PATCH_REMOVE", "R_0000", EncodeRemovedFileEntry({"r", 9, 0xCAFE})},
      {"PATCH_LINK", "L_0000", EncodeLinkEntry({"l", "a", "/etc", LinkEntry::kMayLeaveTree})},
      {"PATCH_LINK", "OUT_0000", EncodeLinkEntry({"out", "", "/etc"})},
      {"PATCH_MODE", "M_0000", EncodeModeEntry({"m", 1, 2, 0644, 0700})},
      {"PATCH_FOLDER", "F_0000", EncodeFolderEntry({"f", FolderEntry::kRemove})},
      {"PATCH_UPDATEMODE", "MODE", Text("SOMETIMES\r\n")},
      {"PATCH_EXTRA", "X", Text("x")},
  };
  resources.insert(resources.end(), entries.begin(), entries.end());
  std::vector<uint8_t> image = Image(resources);
  PatcherInspection inspection = Inspect(image);
  EXPECT_EQ(inspection.problems,
            (std::vector<std::string>{
                "PATCH_LINK OUT_0000: a link target that leaves the product",
                "the update mode (PATCH_UPDATEMODE MODE) is neither ALL_OR_NOTHING nor PER_FILE",
                "resources of an unknown type PATCH_EXTRA"}));
  std::ostringstream out;
  PrintInspection(out, inspection);
  const std::string text = out.str();
  // One long search string proves that the tables follow each other with nothing between them. The
  // links heading says 1 although two were packed, because the refused link is not kept. The mode
  // line has no "(no mode entry)", since the resource is there with unknown text.
  EXPECT_NE(text.find("B_0000\tb\t3\t4\tabcdef01\t5\t2\n"
                      "update mode: PER_FILE\n"
                      "new files: 1\nresource\tpath\tsize\tmode\tdeltaLength\n"
                      "N_0000\tDir\\n\t3\t0755\t3\n"
                      "removed files: 1\nresource\tpath\tsize\tcrc\nR_0000\tr\t9\t0000cafe\n"
                      "links: 1\nresource\tpath\toldTarget\tnewTarget\tmayLeaveTree\n"
                      "L_0000\tl\ta\t/etc\tyes\n"
                      "mode changes: 1\nresource\tpath\tsize\tcrc\toldMode\tnewMode\n"
                      "M_0000\tm\t1\t00000002\t0644\t0700\n"
                      "folders: 1\nresource\tpath\taction\nF_0000\tf\tremove\n"
                      "problem: PATCH_LINK OUT_0000"),
            std::string::npos)
      << text;
}

TEST(PatcherInspectionTest, NamesWhatWouldStopThePatcher) {
  // With a single unknown resource every check for something missing answers, the icon's last.
  std::vector<uint8_t> empty = Image({{"OTHER", "X", Text("x")}});
  EXPECT_EQ(Inspect(empty).problems,
            (std::vector<std::string>{"no title (PATCH_TITLE)", "no base file (PATCH_BASEFILE)",
                                      "resources of an unknown type OTHER",
                                      "no patch records (PATCH) and no other entries",
                                      "no icon (ICON)"}));

  std::vector<PayloadResource> resources = CompleteResources();
  // The positions are those of CompleteResources: 0 is the title, 2 the record B_0000 and 4 the
  // icon.
  resources[0].bytes = Text("\r\n");  // empty text counts as missing
  resources[2].bytes = Record("b", 0);
  resources[4].bytes = Text("GIF89a");
  std::vector<uint8_t> faulty = Image(resources);
  EXPECT_EQ(Inspect(faulty).problems,
            (std::vector<std::string>{"no title (PATCH_TITLE)",
                                      "record B_0000: oldCrc is 0, which would pass an "
                                      "unreadable file",
                                      "the icon is not a PNG image"}));
}

TEST(PatcherInspectionTest, ADamagedPayloadHasNoResources) {
  std::vector<uint8_t> image = Image(CompleteResources());
  // Flipping one bit is enough, and the size of the image stays the same.
  image[image.size() - 20] ^= 0x40;  // inside the trailer
  PatcherInspection inspection = Inspect(image);
  ASSERT_EQ(inspection.problems.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
  // the rest of the message is left open.
  EXPECT_EQ(inspection.problems[0].rfind("no resources: ", 0), 0u) << inspection.problems[0];
  EXPECT_TRUE(inspection.records.empty());
}

TEST(PatcherInspectionTest, TextEndsAtTheFirstCarriageReturnOrZero) {
  const uint8_t bytes[] = {'a', 'b', '\n', 'c', '\r', 'd', 0};
  EXPECT_EQ(TextLineOf({bytes, sizeof bytes}), "ab\nc");
  // These two bytes are 'd' and 0, so here it is the zero that ends the text.
  EXPECT_EQ(TextLineOf({bytes + 5, 2}), "d");
  EXPECT_EQ(TextLineOf({bytes, 2}), "ab");  // bounded by the resource's size
}

}  // namespace
}  // namespace deltaup
