// Paths of records and entries below the install folder ("\" between
// components, as stored), and their names found in an open folder.
#ifndef DELTAUP_ENGINE_ENTRY_PATH_H_
#define DELTAUP_ENGINE_ENTRY_PATH_H_

#include <string>

#include "platform/env.h"

namespace deltaup {

// The path split into its folder ("/" between components, "" for the
// install folder itself) and its name there.
void SplitEntryPath(const std::string& path, std::string* folder,
                    std::string* name);

// The entry of folder that name stands for: the exact name when something
// is there, else the one name that matches without regard to ASCII case.
// *is_link tells whether it is a symbolic link itself. kNotFound when none
// matches, kAmbiguous when two differ only in case.
Status FindEntryName(Folder& folder, const std::string& name,
                     std::string* found, bool* is_link);

}  // namespace deltaup

#endif  // DELTAUP_ENGINE_ENTRY_PATH_H_
