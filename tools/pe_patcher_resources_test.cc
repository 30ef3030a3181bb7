/*
 * Checks how patcher resources are merged into a PE resource list, and then the same thing end to
 * end. The first two tests call AddPatcherResources on hand-made lists and compare entries, bytes
 * and fault texts. The last one runs MakePatcher on a temporary folder with a PE template, reads
 * the file it made back through ParsePeImage and ReadPeResources, and feeds that file in again as
 * a template.
 */
#include "tools/pe_patcher_resources.h"

#include <gtest/gtest.h>

#include <sstream>

#include "delta/delta.h"
#include "platform/env_linux.h"
#include "shell/resource_store.h"
#include "tools/patcher_maker.h"
#include "platform/temp_folder.h"
#include "tools/pe_testutil.h"

namespace deltaup {
namespace {

// Only the part IconGroup reads is real: signature, IHDR chunk header, then width and height as
// big-endian numbers at bytes 16 and 20. Zeros fill it up to 40 bytes, the size the expected group
// states.
std::vector<uint8_t> Png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                              'I',  'H', 'D', 'R'};
  for (uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(value >> shift));
  png.resize(40, 0);
  return png;
}

// Language is not compared; the first match in list order is returned, or null. The pointer goes
// into the vector passed in, so that vector must stay unchanged while it is used.
const PeResource* Find(const std::vector<PeResource>& resources, const PeResourceId& type,
                       const PeResourceId& name) {
  for (const PeResource& resource : resources)
    if (resource.type == type && resource.name == name) return &resource;
  return nullptr;
}

TEST(PePatcherResourcesTest, TheIconBecomesAGroupWithItsPngAsTheImage) {
  // An icon group "ICON" of image 50 and an unrelated image 51 are there.
  std::vector<uint8_t> old_group(20, 0);
  // A group of one entry: the count is at byte 4 and the image number at byte 18, which is the
  // 6-byte header plus 12 into the entry. The other fields are not read by IconGroupImages.
  WriteLe16(old_group.data() + 4, 1);
  WriteLe16(old_group.data() + 6 + 12, 50);
  const std::vector<PeResource> existing = {
      {PeResourceId::Number(kPeIconType), PeResourceId::Number(50), 1033, 0, {1}},
      {PeResourceId::Number(kPeIconType), PeResourceId::Number(51), 1033, 0, {2}},
      {PeResourceId::Number(kPeGroupIconType), PeResourceId::Text(u"ICON"), 1033, 0, old_group},
  };
  // 256 does not fit the group's one-byte width and 48 does, so one picture covers both cases of
  // IconDimension.
  const std::vector<uint8_t> png = Png(256, 48);
  std::vector<PeResource> out;
  ASSERT_EQ(AddPatcherResources(existing, {{"ICON", "ICON", png}, {"PATCH", "A_0000", {7}}}, &out),
            "");
  EXPECT_EQ(Find(out, PeResourceId::Text(u"PATCH"), PeResourceId::Text(u"A_0000"))->bytes,
            std::vector<uint8_t>{7});
  // The icon must not also be carried as a plain resource of the string type "ICON".
  EXPECT_EQ(Find(out, PeResourceId::Text(u"ICON"), PeResourceId::Text(u"ICON")), nullptr);
  EXPECT_EQ(Find(out, PeResourceId::Number(kPeIconType), PeResourceId::Number(51))->bytes,
            std::vector<uint8_t>{2});
  // The old group's image gave way; the new image takes the first free number.
  const PeResource* image = Find(out, PeResourceId::Number(kPeIconType), PeResourceId::Number(50));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->bytes, png);
  const PeResource* group =
      Find(out, PeResourceId::Number(kPeGroupIconType), PeResourceId::Text(u"ICON"));
  ASSERT_NE(group, nullptr);
  // After the header come width, height, two zero bytes, planes 1, 32 bits per pixel, the PNG's 40
  // bytes as a 32-bit size and the image number 50.
  const std::vector<uint8_t> expected = {0, 0, 1, 0, 1, 0,  // an icon of one image
                                         0, 48, 0, 0, 1, 0, 32, 0,  // 256 is written as 0
                                         40, 0, 0, 0, 50, 0};
  EXPECT_EQ(group->bytes, expected);
  // Image 51, the new image 50, the new group and PATCH/A_0000. A fifth entry would mean that the
  // old image or the old group was left behind.
  EXPECT_EQ(out.size(), 4u);
}

// Each case trips a different check of CheckText, and the whole message is compared, including the
// type and name in front. The empty type shows up as "/A".
TEST(PePatcherResourcesTest, RefusesNamesTheSystemCannotLookUp) {
  const struct {
    std::string type, name, why;
  } cases[] = {
      {"PATCH", "lower_0000", "resource PATCH/lower_0000: holds lower-case letters, which the "
                              "system's lookup never finds"},
      {"PATCH", "#12", "resource PATCH/#12: begins with '#', which the system reads as a number"},
      {"PATCH", "\xc4_0000", "resource PATCH/\xc4_0000: holds a byte outside 7-bit text"},
      {"", "A", "resource /A: is empty"},
  };
  for (const auto& c : cases) {
    std::vector<PeResource> out;
    EXPECT_EQ(AddPatcherResources({}, {{c.type, c.name, {}}}, &out), c.why);
    // A refused list must leave out as it was, here empty.
    EXPECT_TRUE(out.empty());
  }
  // The two entries differ in their bytes, yet they count as the same resource because only type
  // and name are compared.
  std::vector<PeResource> out;
  EXPECT_EQ(AddPatcherResources({}, {{"PATCH", "A", {}}, {"PATCH", "A", {1}}}, &out),
            "resource PATCH/A is given twice");
}

// deltaup make with a PE template writes the resources into the image and
// refuses the result as a template.
TEST(PePatcherResourcesTest, MakeWritesAWindowsPatcherWhenTheTemplateIsOne) {
  delta::InitDeltaDriver();
  TempFolder dir;
  dir.Write("old/Game.exe", "v1");
  dir.Write("new/Game.exe", "v2 of the game");
  const std::vector<uint8_t> template_bytes = MakeTestPe({});
  // The template goes through a string because Write takes the file's content as text; the bytes
  // are copied one for one.
  dir.Write("deltaup-patcher.exe", std::string(template_bytes.begin(), template_bytes.end()));
  LinuxEnv env;
  MakeOptions options;
  options.request = {dir.PathOf("old"), dir.PathOf("new"), "Demo", "Game.exe"};
  options.patcher = dir.PathOf("deltaup-patcher.exe");
  options.output = dir.PathOf("patcher.exe");
  std::ostringstream out, err;
  ASSERT_EQ(MakePatcher(env, options, out, err, false), 0) << err.str();

  const std::string made = dir.Read("patcher.exe");
  const ByteSpan span{reinterpret_cast<const uint8_t*>(made.data()), made.size()};
  // The resources sit in the PE resource section, so the parser for a payload must report that
  // there is none.
  EXPECT_EQ(ResourceStore::Parse(span).status(), PayloadStatus::kNoPayload);
  PeImage image;
  ASSERT_EQ(ParsePeImage(span, &image), "");
  std::vector<PeResource> read;
  ASSERT_EQ(ReadPeResources(span, image, &read), "");
  // MakePatcher turns the title "Demo" of the request into a resource that ends in a line break,
  // so the comparison includes "\r\n".
  const PeResource* title =
      Find(read, PeResourceId::Text(u"PATCH_TITLE"), PeResourceId::Text(u"TITLE"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::string(title->bytes.begin(), title->bytes.end()), "Demo\r\n");
  const PeResource* base =
      Find(read, PeResourceId::Text(u"PATCH_BASEFILE"), PeResourceId::Text(u"BASEFILE"));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(std::string(base->bytes.begin(), base->bytes.end()), "Game.exe\r\n");
  // The record's name comes from the file Game.exe: upper case, the dot as an underscore, and a
  // number at the end. Lower-case letters would be refused by AddPatcherResources.
  const PeResource* record =
      Find(read, PeResourceId::Text(u"PATCH"), PeResourceId::Text(u"GAME_EXE_0000"));
  ASSERT_NE(record, nullptr);
  EXPECT_GT(record->bytes.size(), 28u);
  // No icon was set in the options, yet the made patcher is expected to have an icon group.
  EXPECT_NE(Find(read, PeResourceId::Number(kPeGroupIconType), PeResourceId::Text(u"ICON")),
            nullptr);

  // The patcher just made becomes the template. It has resources of the type "PATCH" now, so this
  // run must fail with 1 and say why.
  options.patcher = options.output;
  options.output = dir.PathOf("again.exe");
  std::ostringstream again_out, again_err;
  EXPECT_EQ(MakePatcher(env, options, again_out, again_err, false), 1);
  EXPECT_NE(again_err.str().find("already carries patch resources"), std::string::npos)
      << again_err.str();
}

}  // namespace
}  // namespace deltaup
