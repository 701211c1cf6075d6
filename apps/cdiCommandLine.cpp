// The command line's shared parts: CLI11 with one-line usage errors, and value checks.
#include "cdiCommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <climits>
#include <iostream>
#include <map>
#include <sstream>

#include "cdiParse.h"

namespace {

// Width of the column of option names in the help.
constexpr std::size_t NameColumn = 25;

// The help in the program's layout: the usage lines first, then what the command does,
// its arguments and options, and the footer.
class HelpFormatter : public CLI::Formatter {
  public:
    // Sets the width of the name column and labels the positional group 'Arguments' in the help.
    explicit HelpFormatter(std::string usageLines) : usage(std::move(usageLines))
    {
        column_width(NameColumn);
        label("Positionals", "Arguments");
    }
    // The name that CLI11 passes in is not used. The usage lines given to the constructor head the
    // help instead.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override
    {
        std::ostringstream out;
        out << "Usage: " << usage << '\n';
        if (!app->get_description().empty())
            out << app->get_description() << '\n';
        out << make_positionals(app) << make_groups(app, mode);
        if (!app->get_footer().empty())
            out << '\n' << app->get_footer() << '\n';
        return out.str();
    }
    // An argument shows its name alone, an option its names and the option text.
    std::string make_option_opts(const CLI::Option* option) const override
    {
        return option->get_positional() ? std::string() : CLI::Formatter::make_option_opts(option);
    }
    // A flag's value when given bare ("--nifti{gz}") is no part of the name shown.
    std::string make_option_name(const CLI::Option* option, bool positional) const override
    {
        // Example: '--nifti{gz}' is shown as '--nifti'. Only the first pair of braces is removed.
        std::string name = CLI::Formatter::make_option_name(option, positional);
        const std::size_t open = name.find('{');
        const std::size_t close = name.find('}', open);
        if (open != std::string::npos && close != std::string::npos)
            name.erase(open, close - open + 1);
        return name;
    }

  private:
    std::string usage;
};

bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// An argument that CLI11 would take as an option: "-x", "--name", not "-" or "-5".
bool LooksLikeOption(const std::string& text)
{
    // A digit or '.' after the dash marks a number such as '-5' or '-.5', which stays an argument.
    return text.size() > 1 && text[0] == '-' && !(text[1] >= '0' && text[1] <= '9') &&
           text[1] != '.';
}

} // namespace

// For Outcome::Run, nothing is printed and 0 is returned, so callers test Run() before calling
// Report.
int cdiParseResult::Report() const
{
    switch (outcome) {
    case Outcome::Help:
        std::cout << text << std::flush;
        return cdiExit::Success;
    case Outcome::UsageError:
        std::cerr << text << std::endl;
        return cdiExit::Usage;
    case Outcome::Run:
        break;
    }
    return cdiExit::Success;
}

// Holds the CLI11 app together with the checks that Parse applies after CLI11 has finished.
struct cdiCommandLine::Parts {
    std::string program;
    CLI::App app;
    // Per option name (its longest name, as CLI11 reports it): what its value must be.
    std::map<std::string, std::string> what;
    struct RequiredArgument {
        const std::string* value;
        std::string missing;
    };
    // Arguments for which an empty value after parsing is an error, each with the message to
    // print.
    std::vector<RequiredArgument> required;
    struct Counted {
        CLI::Option* option;
        const std::vector<std::string>* values;
        std::size_t count;
    };
    // Options with a fixed count of values, whose final vector size Parse checks again.
    std::vector<Counted> counted;
    // The --size option that also takes three numbers, if any.
    CLI::Option* size = nullptr;
    // Set by Rest. When it is set, Parse hands the leftover words over instead of refusing them.
    std::vector<std::string>* rest = nullptr;
    // The flags that may carry a value after '=' (--nifti[=gz|nii]).
    std::vector<std::string> flagsWithValue;

    Parts(const std::string& name, const std::string& usage, const std::string& description)
        : program(name), app(description, name)
    {
        app.formatter(std::make_shared<HelpFormatter>(usage));
        app.set_help_flag("-h,--help", "show this text");
        // Unknown options and extra arguments are left for Parse to name.
        app.allow_extras();
        // A repeated option keeps its last value instead of being refused.
        app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
};

cdiCommandLine::cdiCommandLine(const std::string& program, const std::string& usage,
                               const std::string& description)
    : parts(std::make_unique<Parts>(program, usage, description))
{
}

cdiCommandLine::~cdiCommandLine() = default;

void cdiCommandLine::Footer(const std::string& text)
{
    parts->app.footer(text);
}

void cdiCommandLine::Flag(const std::string& names, bool& value, const std::string& help)
{
    // A flag given a value ("--nifti=0") is refused rather than read as off.
    parts->app.add_flag(names, value, help)->disable_flag_override();
}

void cdiCommandLine::Option(const std::string& names, std::string& value,
                            const std::string& valueName, const std::string& what,
                            const std::string& help)
{
    CLI::Option* option = parts->app.add_option(names, value, help)->option_text(valueName);
    // The text is stored under get_name() so that BadValue and the mismatch handler in Parse find
    // it under the same name CLI11 reports.
    parts->what[option->get_name()] = what;
}

void cdiCommandLine::FlagWithValue(const std::string& name, std::string& value,
                                   const std::string& bare, const std::string& valueName,
                                   const std::string& what, const std::string& help)
{
    // With CLI11's 'name{bare}' form, the flag given alone sets value to bare, and '--name=VALUE'
    // sets VALUE.
    CLI::Option* option =
        parts->app.add_flag(name + "{" + bare + "}", value, help)->option_text(valueName);
    parts->what[option->get_name()] = what;
    parts->flagsWithValue.push_back(option->get_name());
}

void cdiCommandLine::Option(const std::string& names, std::vector<std::string>& values, int count,
                            const std::string& valueName, const std::string& what,
                            const std::string& help)
{
    CLI::Option* option =
        parts->app.add_option(names, values, help)->expected(count)->option_text(valueName);
    parts->what[option->get_name()] = what;
    // The vector is held by its address, so it must outlive every call to Parse.
    parts->counted.push_back({option, &values, static_cast<std::size_t>(count)});
}

void cdiCommandLine::Size(std::string& value, const std::string& help)
{
    // The older three-number spelling is joined into one NXxNYxNZ value by Parse before CLI11 sees
    // it.
    parts->size = parts->app.add_option("--size", value, help)->option_text("NXxNYxNZ");
    parts->what["--size"] = "NXxNYxNZ, three whole numbers of at least 1 (e.g. 128x128x8)";
}

void cdiCommandLine::Argument(const std::string& name, std::string& value, const std::string& help,
                              const std::string& missing)
{
    parts->app.add_option(name, value, help);
    // Without a missing message, the argument is optional. With one, an empty value is refused,
    // even when an empty string was given explicitly.
    if (!missing.empty())
        parts->required.push_back({&value, missing});
}

void cdiCommandLine::Rest(std::vector<std::string>& rest)
{
    // Parsing stops at the first argument that is not an option of this line. That argument and
    // all after it are left in the remaining words.
    parts->app.prefix_command();
    parts->rest = &rest;
}

bool cdiCommandLine::Given(const std::string& option) const
{
    // An unknown option name gives false instead of throwing.
    const CLI::Option* found = parts->app.get_option_no_throw(option);
    return found && found->count() > 0;
}

cdiParseResult cdiCommandLine::Error(const std::string& message) const
{
    cdiParseResult result;
    result.outcome = cdiParseResult::Outcome::UsageError;
    // Example: 'cdi align: --in-place and --output exclude each other (try 'cdi align --help')'.
    result.text = parts->program + ": " + message + " (try '" + parts->program + " --help')";
    return result;
}

cdiParseResult cdiCommandLine::BadValue(const std::string& option, const std::string& value) const
{
    // Example: an empty -o gives "--output must be a file name, not ''". An option registered
    // without a description falls back to 'another value'.
    const auto what = parts->what.find(option);
    return Error(option + " must be " +
                 (what == parts->what.end() ? "another value" : what->second) + ", not '" + value +
                 "'");
}

cdiParseResult cdiCommandLine::Parse(int argc, const char* const* argv)
{
    // argv[0] is skipped, since it holds the program or command name. With argc 0, no arguments
    // are read.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + std::max(argc, 0));
    // --size NX NY NZ, the older spelling: the three numbers become one value NXxNYxNZ.
    if (parts->size) {
        for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
            // The rewrite is skipped when the value already holds an 'x' or the next word looks
            // like an option. CLI11 then reports the case itself.
            if (args[i] != "--size" || i + 1 >= args.size() ||
                args[i + 1].find('x') != std::string::npos || LooksLikeOption(args[i + 1]))
                continue;
            // Counts the value after --size and up to two more words that do not look like
            // options. Example: '--size 64 64 8' becomes '--size 64x64x8', while '--size 64 64 -q'
            // counts 2 and is an error.
            std::size_t numbers = 1;
            while (numbers < 3 && i + 1 + numbers < args.size() &&
                   !LooksLikeOption(args[i + 1 + numbers]))
                ++numbers;
            if (numbers < 3)
                return Error("--size needs 3 values, NX NY NZ, or one NXxNYxNZ; it got " +
                             std::to_string(numbers));
            args[i + 1] += "x" + args[i + 2] + "x" + args[i + 3];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 4);
        }
    }
    // An empty value after '=' is a value left out, not the bare flag's meaning.
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i)
        for (const std::string& flag : parts->flagsWithValue)
            if (args[i] == flag + "=")
                return BadValue(flag, "");
    // CLI11 takes the arguments last first.
    std::reverse(args.begin(), args.end());
    CLI::App& app = parts->app;
    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        cdiParseResult help;
        help.outcome = cdiParseResult::Outcome::Help;
        help.text = app.help();
        return help;
    } catch (const CLI::ArgumentMismatch& error) {
        // A value missing at the end, or too few before the next option.
        const std::string message = error.what();
        for (const CLI::Option* option : app.get_options()) {
            const std::string name = option->get_name();
            // Some messages name a flag without its dashes ("nifti was given ...").
            const std::string bare = name.substr(name.find_first_not_of('-'));
            if (StartsWith(message, name + ":") || StartsWith(message, name + " ") ||
                StartsWith(message, bare + " ")) {
                const auto what = parts->what.find(name);
                // An option with no stored value text, such as a plain flag, is reported as taking
                // no value.
                if (what == parts->what.end())
                    return Error(name + " takes no value");
                return Error(name + " needs " + what->second);
            }
        }
        return Error(message);
    } catch (const CLI::ParseError& error) {
        return Error(error.what());
    }
    std::vector<std::string> extra = app.remaining();
    if (parts->rest) {
        *parts->rest = extra;
        return cdiParseResult();
    }
    for (const std::string& argument : extra) {
        // A leftover '--' separator is ignored.
        if (argument == "--")
            continue;
        if (LooksLikeOption(argument))
            return Error("unknown option '" + argument + "'");
        return Error("unexpected argument '" + argument + "'");
    }
    // Only options actually given are checked, against their final number of values.
    for (const Parts::Counted& option : parts->counted)
        if (option.option->count() > 0 && option.values->size() != option.count)
            return Error(option.option->get_name() + " needs " +
                         parts->what[option.option->get_name()]);
    for (const Parts::RequiredArgument& argument : parts->required)
        if (argument.value->empty())
            return Error(argument.missing);
    return cdiParseResult();
}

// Both bounds are inclusive, and value is left unchanged when the result is false.
bool cdiParseWholeNumber(const std::string& text, long long low, long long high, long long& value)
{
    long long read = 0;
    if (!cdiParseInteger(text, read) || read < low || read > high)
        return false;
    value = read;
    return true;
}

// Accepts exactly three 'x'-separated whole numbers from 1 to INT_MAX. Example: '128x128x8' gives
// 128, 128 and 8, and sizes is written only on success.
bool cdiParseSize(const std::string& text, int sizes[3])
{
    std::istringstream in(text);
    std::string piece;
    int read[3];
    for (int& n : read) {
        long long value = 0;
        if (!std::getline(in, piece, 'x') || !cdiParseInteger(piece, value, true) || value < 1 ||
            value > INT_MAX)
            return false;
        n = static_cast<int>(value);
    }
    // This refuses a fourth piece ('8x8x8x8') and also a trailing 'x' ('8x8x8x'). In the second
    // case getline finds no fourth piece, so only the check on the last character catches it.
    if (std::getline(in, piece, 'x') || (!text.empty() && text.back() == 'x'))
        return false;
    std::copy(read, read + 3, sizes);
    return true;
}
