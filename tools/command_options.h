// Option parsing of the subcommands, through GLib's GOption.
#ifndef DELTAUP_TOOLS_COMMAND_OPTIONS_H_
#define DELTAUP_TOOLS_COMMAND_OPTIONS_H_

#include <glib.h>

#include <string>
#include <vector>

#include "delta/delta.h"

namespace deltaup {

// Parses argv (the arguments after the subcommand's name) against entries;
// the arguments that are no options are left in *rest. Returns false after
// printing why on standard error, prefixed with command ("deltaup make").
// "--help" and "-h" print the options on standard output and exit with 0.
bool ParseCommandOptions(const std::string& command, const char* positional,
                         const char* summary, const GOptionEntry* entries, int argc,
                         char** argv, std::vector<std::string>* rest);

// Sets *generator to the delta generator named ("own", "library", or "" for
// our own); false for any other name.
bool ChooseGenerator(const std::string& name, delta::DeltaGeneratorKind* generator);

// Takes a string an option was given (GOption allocates it), "" when absent.
std::string TakeOption(gchar** value);

// The positional arguments must be exactly count; otherwise says so.
bool CheckArgumentCount(const std::string& command, const std::vector<std::string>& rest,
                        size_t count, const char* names);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_COMMAND_OPTIONS_H_
