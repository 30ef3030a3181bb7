/*
 * Makes the inputs of the shell's tests and plays the user who clicks through them. Records and
 * texts become a resource list, which ShellTest::Image turns into a payload and parses into the
 * store.
 */
#include "shell/shell_testutil.h"

#ifdef _WIN32
#include "delta/plain_delta.h"
#else
#include "delta/delta.h"
#endif

namespace deltaup {

std::vector<uint8_t> TinyPng() {
  return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

std::vector<PayloadResource> PatcherResources(
    const std::string& title, const std::string& base_file,
    const std::map<std::string, std::vector<uint8_t>>& records) {
  std::vector<PayloadResource> resources = {
      {"PATCH_TITLE", "TITLE", Bytes(title + "\r\n")},
      {"PATCH_BASEFILE", "BASEFILE", Bytes(base_file + "\r\n")},
      {"ICON", "ICON", TinyPng()},
  };
  for (const auto& [name, bytes] : records) {
    resources.push_back({"PATCH", name, bytes});
  }
  return resources;
}

std::vector<uint8_t> NewFileDelta(const std::string& bytes) {
#ifdef _WIN32
  PlainDelta made;
  // A failed expectation marks the test as failed but does not stop it, so the bytes are returned
  // either way.
  EXPECT_TRUE(MakePlainDelta("", bytes, "empty", "new", &made));
  return Bytes(made.bytes);
#else
  TempFolder work;
  work.Write("empty", "");
  work.Write("new", bytes);
  EXPECT_EQ(0, delta::WriteDeltaPatch(work.PathOf("empty").c_str(), work.PathOf("new").c_str(),
                                 work.PathOf("delta").c_str(), "empty", "new", nullptr));
  const std::string delta = work.Read("delta");
  return std::vector<uint8_t>(delta.begin(), delta.end());
#endif
}

// linux_env_ and work_ are declared before env_ and cwd_, so they are built by the time these use
// them. Keep that order in the class.
ShellTest::ShellTest() : env_(&linux_env_), cwd_(work_.path()) {
  env_.SetNowUtc(UtcTime{2011, 2, 7, 14, 7, 0});
}

ByteSpan ShellTest::Image(const std::vector<PayloadResource>& resources) {
  // The bytes live in a member so that the returned span outlasts this call. The next call to
  // Image replaces them, and spans from earlier calls must not be used after it.
  image_ = BuildPayload(0, resources).bytes;
  const ByteSpan image{image_.data(), image_.size()};
  store_ = ResourceStore::Parse(image);
  return image;
}

int ClickingHost::RunModal(DialogEvents& events) {
  events.OnInitDialog(recording);
  for (int i = 0; i < runs_; ++i) {
    events.OnUpdateClicked();
    if (wait_for_run) wait_for_run();
  }
  events.OnExitClicked();
  // The code last given to EndDialog, or -2 when nothing called it.
  return end_code_;
}

}  // namespace deltaup
