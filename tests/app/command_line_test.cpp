// How the program reads its command line: the first of --help, --version or a fault decides;
// the toolkit's own options pass with their values; a launch URL of our scheme is the one
// argument that acts, and anything else is refused with what is wrong.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace pellam::test {
namespace {

using Action = CommandLine::Action;

// Each row gives the arguments, the action they should lead to, and the launch URL or fault text
// expected with that action, so a new case only needs a new row.
TEST(CommandLine, ReadsEachCase) {
    // The case's launchUrl is compared only when its action is Run, and its fault is compared in
    // every case, so rows that do not refuse must list an empty fault.
    const struct {
        const char* why;
        std::vector<std::string> arguments;
        Action action;
        std::string launchUrl;  // when it runs
        std::string fault;      // when it refuses
    } kCases[] = {
        {"no arguments: the lists", {}, Action::Run, "", ""},
        {"a launch URL",
         {"pellam://host:3390?name=Office"},
         Action::Run,
         "pellam://host:3390?name=Office",
         ""},
        {"the scheme in any case", {"PELLAM://host"}, Action::Run, "PELLAM://host", ""},
        {"the toolkit's options with their values, in both spellings",
         {"-platform", "offscreen", "--display", ":3", "-style=fusion", "-reverse",
          "pellam://host"},
         Action::Run,
         "pellam://host",
         ""},
        {"a toolkit option's value that looks like an option is its value",
         {"-qwindowtitle", "--version", "pellam://host"},
         Action::Run,
         "pellam://host",
         ""},
        {"-- ends the options", {"--", "pellam://host"}, Action::Run, "pellam://host", ""},
        {"--help", {"--help"}, Action::ShowHelp, "", ""},
        {"-h after a URL", {"pellam://host", "-h"}, Action::ShowHelp, "", ""},
        {"--version", {"--version"}, Action::ShowVersion, "", ""},
        {"the first decides: --version before a bad option",
         {"--version", "--frob"},
         Action::ShowVersion,
         "",
         ""},
        {"the first decides: a bad option before --help",
         {"--frob", "--help"},
         Action::Refuse,
         "",
         "unrecognized option '--frob'"},
        {"an unknown single-dash option", {"-x"}, Action::Refuse, "", "unrecognized option '-x'"},
        {"--help after -- is no option",
         {"--", "--help"},
         Action::Refuse,
         "",
         "'--help' is not a launch URL (pellam:...)"},
        {"a toolkit option without its value",
         {"pellam://host", "-platform"},
         Action::Refuse,
         "",
         "option '-platform' needs a value"},
        {"a joined value only where the toolkit takes one",
         {"-platform=xcb"},
         Action::Refuse,
         "",
         "unrecognized option '-platform=xcb'"},
        {"another scheme",
         {"http://host"},
         Action::Refuse,
         "",
         "'http://host' is not a launch URL (pellam:...)"},
        {"the scheme's name without its colon",
         {"pellam"},
         Action::Refuse,
         "",
         "'pellam' is not a launch URL (pellam:...)"},
        {"a second launch URL",
         {"pellam://a", "pellam://b"},
         Action::Refuse,
         "",
         "only one launch URL may be given"},
    };
    // The cases are independent: each parses its own arguments from scratch, and a failing
    // expectation does not stop the cases after it.
    for (const auto& c : kCases) {
        // The trace puts the row's why on every failure message, because all rows share the same
        // expectations and would otherwise be hard to tell apart.
        SCOPED_TRACE(c.why);
        const CommandLine line = CommandLine::parse(c.arguments);
        EXPECT_EQ(c.action, line.action());
        // The "-h after a URL" row shows why this check is skipped for other actions: its
        // arguments hold a URL, but help wins and no URL is expected to come back.
        if (c.action == Action::Run) {
            EXPECT_EQ(c.launchUrl, line.launchUrl());
        }
        // Help and version rows still expect an empty fault, so a parse that reports a fault
        // alongside another action fails here.
        EXPECT_EQ(c.fault, line.fault());
    }
}

// The refusal text has three lines, each ending in a newline: the program's name with the fault,
// the usage line, and a pointer to --help.
TEST(CommandLine, RefusalNamesTheFaultAndTheUsage) {
    EXPECT_EQ(
        "pellam: unrecognized option '--frob'\n"
        "Usage: pellam [OPTION]... [LAUNCH-URL]\n"
        "Try 'pellam --help' for more information.\n",
        CommandLine::parse({"--frob"}).refusalText());
}

}  // namespace
}  // namespace pellam::test
