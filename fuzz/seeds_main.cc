// Makes the seed corpora of the fuzz targets with the project's own writers:
// deltas by WriteDeltaPatch (and the same deltas with plain segments, the
// older generations, other flags, gzip as a whole, put together again by the
// delta tests' helpers), executable images by
// WriteExecutableWithPayload, records by encode_patch_record.
// Usage: fuzz_seeds CORPUS_DIR; writes CORPUS_DIR/{delta,resource_store,
// patch_record}/. Every seed delta is applied once to check it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "delta/delta.h"
#include "delta/delta_file.h"
#include "delta/delta_testutil.h"
#include "engine/patch_record.h"
#include "fuzz/fuzz_support.h"
#include "shell/payload_writer.h"
#include "shell/resource_store.h"

namespace deltaup {
namespace {

// The delta driver's, and its tests' helpers.
using delta::ApplyDeltaPatch;
using delta::BuildDelta;
using delta::DeltaImage;
using delta::Gzip;
using delta::kDeltaMagic1_0;
using delta::kDeltaMagic1_0_4;
using delta::kDeltaMagic1_1;
using delta::kNoVerifyFlag;
using delta::kSegmentsCompressedFlag;
using delta::kToCompressedFlag;
using delta::RandomBytes;
using delta::ReadFileBytes;
using delta::SplitDelta;
using delta::WriteDeltaPatch;

namespace fs = std::filesystem;

void WriteWhole(const std::string& path, const std::string& bytes) {
  FuzzCheck(WriteFuzzFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            "cannot write a seed");
}

// A delta as written, in the given generation and with the given flags.
std::string Rebuilt(DeltaImage image, const char* magic, uint32_t flags) {
  image.magic = image.trailing_magic = magic;
  image.has_tail_magic = magic != std::string(kDeltaMagic1_0);
  image.flags = flags;
  return BuildDelta(image);
}

class SeedWriter {
 public:
  SeedWriter(const std::string& corpus, const std::string& target)
      : folder_(corpus + "/" + target) {
    fs::create_directories(folder_);
  }
  void Add(const std::string& what, const std::string& bytes) {
    char number[16];
    snprintf(number, sizeof number, "%02d", count_++);
    WriteWhole(folder_ + "/seed-" + number + "-" + what, bytes);
  }
  void Add(const std::string& what, const std::vector<uint8_t>& bytes) {
    Add(what, std::string(bytes.begin(), bytes.end()));
  }

 private:
  std::string folder_;
  int count_ = 0;
};

class DeltaSeeds {
 public:
  DeltaSeeds(const std::string& corpus, const std::string& work)
      : seeds_(corpus, "delta"), work_(work), source_(FuzzSourceBytes()) {
    WriteWhole(Path("source"), source_);
  }

  // A delta from the source to new_bytes, as written and in other forms,
  // each checked to reproduce new_bytes. Returns the path of the delta as
  // written, which stays until the next call.
  std::string Add(const std::string& what, const std::string& new_bytes) {
    WriteWhole(Path("new"), new_bytes);
    FuzzCheck(WriteDeltaPatch(Path("source").c_str(), Path("new").c_str(), Path("delta").c_str(),
                              "source", "new", nullptr) == 0,
              "WriteDeltaPatch failed");
    AddChecked(what, ReadFileBytes(Path("delta")), new_bytes);
    DeltaImage image = SplitDelta(Path("delta"));
    AddChecked(what + "-plain", Rebuilt(image, kDeltaMagic1_1, 0), new_bytes);
    AddChecked(what + "-1.0", Rebuilt(image, kDeltaMagic1_0, 0), new_bytes);
    return Path("delta");
  }

  // Other forms of the delta at delta_path: another generation, gzip output,
  // no digests, the whole file as one gzip stream.
  void AddForms(const std::string& what, const std::string& delta_path,
                const std::string& new_bytes) {
    DeltaImage image = SplitDelta(delta_path);
    AddChecked(what + "-1.0.4", Rebuilt(image, kDeltaMagic1_0_4, kSegmentsCompressedFlag),
               new_bytes);
    seeds_.Add(what + "-gzip-output", Rebuilt(image, kDeltaMagic1_1, kToCompressedFlag));
    seeds_.Add(what + "-noverify", Rebuilt(image, kDeltaMagic1_1, kNoVerifyFlag));
    AddChecked(what + "-gzip-whole", Gzip(ReadFileBytes(delta_path)), new_bytes);
  }

 private:
  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  void AddChecked(const std::string& what, const std::string& delta, const std::string& new_bytes) {
    WriteWhole(Path("seed"), delta);
    int result =
        ApplyDeltaPatch(Path("seed").c_str(), Path("source").c_str(), Path("output").c_str());
    FuzzCheck(result == 0 && ReadFileBytes(Path("output")) == new_bytes,
              ("seed delta does not apply: " + what).c_str());
    unlink(Path("output").c_str());
    seeds_.Add(what, delta);
  }

  SeedWriter seeds_;
  std::string work_;
  std::string source_;
};

// Returns a small delta for the record seeds.
std::string MakeDeltaSeeds(const std::string& corpus, const std::string& work) {
  DeltaSeeds seeds(corpus, work);
  const std::string source = FuzzSourceBytes();
  std::string edited = source;
  edited.insert(1500, RandomBytes(100, 2));
  std::string edited_path = seeds.Add("edited", edited);
  std::string small = ReadFileBytes(edited_path);
  seeds.AddForms("edited", edited_path, edited);
  seeds.Add("appended", source + RandomBytes(50, 3));
  seeds.Add("cut", source.substr(0, 2000));
  seeds.Add("identical", source);
  seeds.Add("halves-swapped", source.substr(1500) + source.substr(0, 1500));
  seeds.Add("unrelated", RandomBytes(500, 4));
  seeds.Add("empty", "");
  return small;
}

std::vector<uint8_t> Record(const std::string& path, const std::string& delta) {
  PatchRecordHeader header;
  header.oldSize = 3000;
  header.newSize = 3100;
  header.instructionCount = 3;
  header.oldCrc = 0x12345678;
  return encode_patch_record(header, path, std::vector<uint8_t>(delta.begin(), delta.end()));
}

void MakeRecordSeeds(const std::string& corpus, const std::string& delta) {
  SeedWriter seeds(corpus, "patch_record");
  const struct {
    const char* what;
    const char* path;
  } paths[] = {
      {"one-letter", "a"},       {"padded-4", "abcd"},   {"nested", "Data\\Maps\\level1.map"},
      {"empty-path", ""},        {"absolute", "\\etc\\x"}, {"drive", "C:\\x"},
      {"slash", "Data/x"},       {"control", "a\nb"},    {"dot-dot", "a\\..\\..\\x"},
      {"empty-component", "a\\\\b"},
  };
  for (const auto& p : paths) seeds.Add(p.what, Record(p.path, delta));
  seeds.Add("no-delta", Record("game.dat", ""));
  std::vector<uint8_t> cut = Record("game.dat", delta);
  cut.resize(cut.size() - 1);
  seeds.Add("cut-delta", cut);
  cut.resize(PatchRecord::kHeaderSize + 4);
  seeds.Add("cut-path", cut);
  cut.resize(PatchRecord::kHeaderSize - 1);
  seeds.Add("cut-header", cut);
}

std::string Image(const std::vector<PayloadResource>& resources) {
  std::vector<uint8_t> executable = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
  for (int i = 0; i < 53; ++i) executable.push_back(static_cast<uint8_t>(i * 7));
  std::ostringstream out;
  std::string fault =
      WriteExecutableWithPayload(out, ByteSpan{executable.data(), executable.size()}, resources);
  FuzzCheck(fault.empty(), "WriteExecutableWithPayload failed");
  std::string image = out.str();
  FuzzCheck(ResourceStore::Parse(ByteSpan{reinterpret_cast<const uint8_t*>(image.data()),
                                          image.size()})
                .ok(),
            "a seed image does not parse");
  return image;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

void MakeImageSeeds(const std::string& corpus, const std::string& delta) {
  SeedWriter seeds(corpus, "resource_store");
  const std::vector<uint8_t> icon = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
  const std::vector<PayloadResource> patcher = {
      {std::string(kTitleType), std::string(kTitleName), Text("Demo Game 1.1\r\n")},
      {std::string(kBaseFileType), std::string(kBaseFileName), Text("game.exe\r\n")},
      {std::string(kPatchType), "DATA_GAME_DAT_0000", Record("game.dat", delta)},
      {std::string(kPatchType), "DATA_MAPS_A_MAP_0001", Record("Maps\\a.map", "")},
      {std::string(kIconType), std::string(kIconName), icon},
  };
  seeds.Add("patcher", Image(patcher));
  seeds.Add("no-resources", Image({}));
  seeds.Add("empty-resources",
            Image({{"A", "x", {}}, {"A", "y", {}}, {"B", "x", Text("0123456789abcdef!")}}));
  std::string bare(61, 'x');
  seeds.Add("no-payload", bare);
}

}  // namespace
}  // namespace deltaup

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  deltaup::FuzzCheck(deltaup::delta::InitDeltaDriver() == 0, "the delta library does not start");
  const std::string corpus = argv[1];
  std::filesystem::remove_all(corpus);
  const std::string& work = deltaup::FuzzTempFolder();
  std::string delta = deltaup::MakeDeltaSeeds(corpus, work);
  deltaup::MakeRecordSeeds(corpus, delta);
  deltaup::MakeImageSeeds(corpus, delta);
  // The source every delta input is applied to, beside the corpora, for the
  // differential test over the delta corpus.
  deltaup::WriteWhole(corpus + "/delta.source", deltaup::FuzzSourceBytes());
  return 0;
}
