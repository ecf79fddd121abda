/*
 * Decides what one start of the program does from its arguments: show help, show the version,
 * refuse with a fault, or go on with at most one launch URL. parse walks the arguments once,
 * passing over the toolkit's own options and their values and taking each other argument as the
 * launch URL, which launchUrlProblem checks. The first -h, --help or --version ends the walk, so
 * only arguments before it can cause a refusal. refusalText reads the fault that parse stored;
 * helpText and versionText need no parsed line.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "core/store/LaunchUrlCheck.h"
#include "shell/launch/LaunchUrl.h"

namespace pellam {

namespace {

// The toolkit's options, by their one-dash names: those of its manual page (qt6options(7)) and
// those its X11 platform reads. It takes each with two dashes as well.
constexpr std::string_view kToolkitOptionsWithValue[] = {"-platform",
                                                         "-platformpluginpath",
                                                         "-platformtheme",
                                                         "-plugin",
                                                         "-qwindowgeometry",
                                                         "-geometry",
                                                         "-qwindowicon",
                                                         "-icon",
                                                         "-qwindowtitle",
                                                         "-title",
                                                         "-session",
                                                         "-display",
                                                         "-name",
                                                         "-visual",
                                                         "-style",
                                                         "-stylesheet"};
// Flags take no value, so the walk does not skip the argument after them.
constexpr std::string_view kToolkitFlags[] = {"-reverse", "-widgetcount", "-nograb", "-dograb",
                                              "-testability"};
// Taken only with the value joined: -style=fusion.
constexpr std::string_view kToolkitJoinedPrefixes[] = {
    "-style=", "-stylesheet=", "-qmljsdebugger="};

// Names are compared whole and exactly, so case matters: "-Platform" is refused as unrecognized.
template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Any text after the prefix is passed over, even none: "-style=" alone is accepted.
bool hasJoinedToolkitPrefix(std::string_view name) {
    return std::any_of(std::begin(kToolkitJoinedPrefixes), std::end(kToolkitJoinedPrefixes),
                       [name](std::string_view prefix) { return name.starts_with(prefix); });
}

// An argument of our scheme: "pellam:" in any case, as URL schemes are compared.
bool isLaunchUrl(std::string_view argument) {
    const std::string_view scheme = LaunchUrl::kScheme;
    // Only the argument's characters are lowered, so the match ignores case on the argument's side
    // only. The size test makes sure the character at the scheme's length exists before it is read
    // as the colon.
    return argument.size() > scheme.size() && argument[scheme.size()] == ':' &&
           std::equal(scheme.begin(), scheme.end(), argument.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

constexpr const char kUsageLine[] = "Usage: pellam [OPTION]... [LAUNCH-URL]\n";

}  // namespace

CommandLine CommandLine::parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Clearing the URL keeps a refused line from carrying one accepted earlier; the lambda returns
    // a copy of line so each caller can return it at once.
    auto refuse = [&line](std::string fault) {
        line.m_action = Action::Refuse;
        line.m_fault = std::move(fault);
        line.m_launchUrl.clear();
        return line;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only the first "--" ends the options; a later "--" is treated as a launch URL and
        // refused.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // After "--" even an argument starting with '-' must be a launch URL, while a lone "-"
        // before it is refused as an unrecognized option.
        if (optionsEnded || !argument.starts_with('-')) {
            if (!isLaunchUrl(argument))
                return refuse("'" + argument + "' is not a launch URL (pellam:...)");
            // A second URL is refused even when it is the same as the first.
            if (!line.m_launchUrl.empty())
                return refuse("only one launch URL may be given");
            // Refused here, as the running program would refuse it: a start never gets past a
            // URL that no program can take.
            if (const std::optional<std::string> problem = launchUrlProblem(argument))
                return refuse("the launch URL cannot be used: " + *problem);
            line.m_launchUrl = argument;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            line.m_action = Action::ShowHelp;
            return line;
        }
        if (argument == "--version") {
            line.m_action = Action::ShowVersion;
            return line;
        }
        // The toolkit reads "--platform" as "-platform".
        const std::string_view name =
            argument.starts_with("--") ? std::string_view(argument).substr(1) : argument;
        if (isOneOf(name, kToolkitOptionsWithValue)) {
            // The next argument is taken as the value whatever it is: in "-display pellam:x" the
            // URL is skipped, not kept.
            if (i + 1 == arguments.size())
                return refuse("option '" + argument + "' needs a value");
            ++i;
            continue;
        }
        if (isOneOf(name, kToolkitFlags) || hasJoinedToolkitPrefix(name))
            continue;
        return refuse("unrecognized option '" + argument + "'");
    }
    // With no arguments the line keeps its default action and an empty URL.
    return line;
}

std::string CommandLine::helpText() {
    return std::string(kUsageLine) +
           "A touch-first Remote Desktop (RDP) client.\n"
           "\n"
           "A launch URL, pellam://[USER[:PASSWORD]@]HOST[:PORT][?KEY=VALUE&...], connects to\n"
           "the saved computer it names (the \"name\" key, else the host), or opens the settings\n"
           "of a new computer filled from it. When Pellam already runs, the URL goes to the\n"
           "running program.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Qt's own options (-platform NAME, -display NAME, -style NAME, -reverse, ...) go to\n"
           "Qt. Settings live in $XDG_CONFIG_HOME/pellam, or in the folder PELLAM_CONFIG_DIR\n"
           "names. See pellam(1) for the launch URL's keys.\n";
}

std::string CommandLine::versionText() {
    return "pellam " PELLAM_VERSION "\n";
}

std::string CommandLine::refusalText() const {
    // The fault comes first, then the usage line, then a pointer to --help.
    return "pellam: " + m_fault + "\n" + kUsageLine + "Try 'pellam --help' for more information.\n";
}

}  // namespace pellam
