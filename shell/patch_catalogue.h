// What the patcher carries: its title, the base file that marks an install
// folder, the names of its patch records, and its icon.
#ifndef DELTAUP_SHELL_PATCH_CATALOGUE_H_
#define DELTAUP_SHELL_PATCH_CATALOGUE_H_

#include <optional>
#include <string>
#include <vector>

#include "engine/release_entries.h"
#include "shell/byte_span.h"
#include "shell/resource_reader.h"
#include "shell/resource_store.h"

namespace deltaup {

// Written once at start-up, before any run thread exists; read-only after.
struct PatchCatalogue {
  std::u16string title;
  std::u16string base_file;
  // The "PATCH" names in ascending byte order, which is the order of a run.
  std::vector<std::u16string> names;
  // The entries of a complete release, each kind's names in ascending order.
  std::vector<std::u16string> new_files;
  std::vector<std::u16string> removals;
  std::vector<std::u16string> links;
  std::vector<std::u16string> modes;
  std::vector<std::u16string> folders;
  UpdateMode update_mode = UpdateMode::kPerFile;
  // "PATCH_" types this patcher does not know, and an update mode it cannot
  // read: it must not run, as it would leave their changes undone.
  std::vector<std::u16string> unknown_kinds;

  size_t EntryCount() const {
    return new_files.size() + removals.size() + links.size() + modes.size() +
           folders.size();
  }
};

// Clears target, then appends one character per byte of bytes up to the
// first NUL or CR; a bare LF is kept. Also stops at the end of bytes.
void CopyTextLine(std::u16string* target, ByteSpan bytes);

// Walks every resource type and name in order: the title and base-file
// texts (the last resource of a type wins; one that cannot be read leaves
// the text as it was) and the record names, which are not read here.
PatchCatalogue ReadPatchCatalogue(ResourceReader& resources);

// The program icon: the "ICON" resource, when it holds a PNG image.
std::optional<ByteSpan> LoadProgramIcon(const ResourceStore& store);

// One line for each of the title, the base file, the patches (neither a
// record nor an entry) and the icon that is missing or empty, in that
// order, then one for each unknown kind of entry; empty when all is well.
std::u16string FindStartupErrors(const PatchCatalogue& catalogue,
                                 const std::optional<ByteSpan>& icon);

}  // namespace deltaup

#endif  // DELTAUP_SHELL_PATCH_CATALOGUE_H_
