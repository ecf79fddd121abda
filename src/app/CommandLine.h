// The program's command line, read before the toolkit starts, so that --help, --version and a
// mistyped option answer at once, with no window and no display needed:
//   pellam [OPTION]... [LAUNCH-URL]
// The one argument that acts is a launch URL of our scheme (the desktop runs `pellam URL`).
// The toolkit's own options (-platform NAME, -display NAME, -style NAME, -reverse, ... with one
// dash or two, as the toolkit takes them) pass through to it. Read in order, the first of these
// decides: --help (-h), --version, or a fault (an unknown option, an option without its value, an
// argument that is not a launch URL, a second launch URL, a launch URL that the program cannot
// take: launchUrlProblem); "--" ends the options.
#pragma once

#include <string>
#include <vector>

namespace pellam {

class CommandLine {
public:
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };

    // The exit status for a command line that is refused, as command-line tools use it.
    static constexpr int kUsageErrorStatus = 2;

    // Reads the arguments that follow the program's name.
    static CommandLine parse(const std::vector<std::string>& arguments);

    Action action() const { return m_action; }
    // Run: the launch URL as given, empty when there is none.
    const std::string& launchUrl() const { return m_launchUrl; }
    // Refuse: what is wrong, e.g. "unrecognized option '--frob'".
    const std::string& fault() const { return m_fault; }

    // What --help prints.
    static std::string helpText();
    // What --version prints: "pellam VERSION".
    static std::string versionText();
    // What a refused command line prints (to standard error): the fault, the usage line and where
    // to read more.
    std::string refusalText() const;

private:
    Action m_action = Action::Run;
    std::string m_launchUrl;
    std::string m_fault;
};

}  // namespace pellam
