// How the patch maker names a record and checks the texts a patcher carries.
#ifndef DELTAUP_TOOLS_RECORD_NAMING_H_
#define DELTAUP_TOOLS_RECORD_NAMING_H_

#include <string>
#include <string_view>
#include <vector>

namespace deltaup {

// A path relative to a product folder, components separated by "/", as a
// record carries it: components separated by "\".
std::string RecordPathOf(std::string_view relative);

// The resource name of a record: its path in upper case with every "\" and
// "." replaced by "_", followed by "_0000".
std::string ResourceNameOf(std::string_view record_path);

// Why a text cannot go into a patcher (a byte above 0x7F, a carriage
// return), or "" when it can.
std::string FindUncarriableByte(std::string_view text);

// Why a component of a relative product path ("/" separated) cannot become
// part of a record path (it holds a "\", which would split it), or "".
std::string FindUnsplittableComponent(std::string_view relative);

// Record paths whose resource names coincide: one message naming both paths
// for every clash; none when every name is unique.
std::vector<std::string> FindNameClashes(const std::vector<std::string>& record_paths);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_RECORD_NAMING_H_
