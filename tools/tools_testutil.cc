/*
 * Helpers that produce test data, run the built tool and read back what it left on disk.
 * RunDeltaup returns the exit status and both output streams.
 */
#include "tools/tools_testutil.h"

#include <glib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace deltaup {

std::string Bytes(size_t count, uint32_t seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes with any library;
  // each byte is the low 8 bits of one draw.
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

std::string WriteStubPatcher(const TempFolder& folder, const std::string& relative) {
  std::ifstream in("/bin/true", std::ios::binary);
  folder.Write(relative, std::string(std::istreambuf_iterator<char>(in), {}));
  folder.SetMode(relative, 0755);
  return folder.PathOf(relative);
}

ToolRun RunDeltaup(const std::vector<std::string>& args) {
  const char* bin_dir = getenv("DELTAUP_BIN_DIR");
  std::string tool = std::string(bin_dir ? bin_dir : ".") + "/deltaup";
  std::vector<char*> argv = {tool.data()};
  // argv needs writable char pointers and args is const. The copies must not be resized once their
  // pointers are taken.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Its messages are read in English, whatever locale this test runs in.
  gchar** environment = g_get_environ();
  // These variables take precedence over LANG and would defeat LANG=C below. The GLib calls
  // consume the array passed in, so their result has to replace environment.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
    environment = g_environ_unsetenv(environment, variable);
  environment = g_environ_setenv(environment, "LANG", "C", TRUE);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  ToolRun run;
  const bool spawned = g_spawn_sync(nullptr, argv.data(), environment, G_SPAWN_DEFAULT, nullptr,
                                    nullptr, &out, &err, &wait_status, nullptr);
  g_strfreev(environment);
  // A tool that could not be started leaves status at -1 with empty output, the same status as one
  // ended by a signal.
  if (!spawned) return run;
  run.out = out;
  run.err = err;
  g_free(out);
  g_free(err);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return run;
}

std::map<std::string, std::string> FilesBelow(const std::string& root) {
  std::map<std::string, std::string> files;
  // Folders are walked but not listed, so an empty one leaves no trace. Links to folders are not
  // followed, while a link to a regular file appears with its target's bytes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

std::string CrcHexOf(const std::string& bytes) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                    static_cast<uInt>(bytes.size()));
  char text[16];
  // Zero padding keeps the width at 8, so a CRC of 0x1A2B gives "00001a2b".
  snprintf(text, sizeof text, "%08lx", crc);
  return text;
}

}  // namespace deltaup
