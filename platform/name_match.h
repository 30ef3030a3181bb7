// Choosing a folder entry for a name written with other case.
#ifndef DELTAUP_PLATFORM_NAME_MATCH_H_
#define DELTAUP_PLATFORM_NAME_MATCH_H_

#include <string>
#include <vector>

#include "platform/env.h"

namespace deltaup {

// Picks the entry of `names` that is `wanted`: the exact name when present,
// else the only one equal to it without regard to ASCII case. Fails with
// kNotFound when none is, with kAmbiguous when several are.
Status MatchNameIgnoringCase(const std::vector<std::string>& names,
                             const std::string& wanted, std::string* match);

}  // namespace deltaup

#endif  // DELTAUP_PLATFORM_NAME_MATCH_H_
