// Option parsing of the subcommands, through GLib's GOption.
#ifndef DELTAUP_TOOLS_COMMAND_OPTIONS_H_
#define DELTAUP_TOOLS_COMMAND_OPTIONS_H_

#include <glib.h>

#include <string>
#include <vector>

namespace deltaup {

// Parses argv (the arguments after the subcommand's name) against entries;
// the arguments that are no options are left in *rest. Returns false after
// printing why on standard error. "--help" prints the options and exits.
bool ParseCommandOptions(const char* command, const char* positional,
                         const GOptionEntry* entries, int argc, char** argv,
                         std::vector<std::string>* rest);

// Sets the delta generator named ("own", "library", or "" for our own);
// false for any other name.
bool ChooseGenerator(const std::string& name);

// Takes a string an option was given (GOption allocates it), "" when absent.
std::string TakeOption(gchar** value);

}  // namespace deltaup

#endif  // DELTAUP_TOOLS_COMMAND_OPTIONS_H_
