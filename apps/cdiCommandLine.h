// The command line's shared parts: each command's arguments parsed by CLI11 into its options,
// with one-line usage errors, and the checks of the values that several commands take.
#pragma once

#include <memory>
#include <string>
#include <vector>

// What a command's arguments came to.
struct cdiParseResult {
    enum class Outcome {
        Run,       // the options are set: run the command
        Help,      // --help was asked for: text is the help
        UsageError // text is the one-line message with its hint, without a newline
    };
    Outcome outcome = Outcome::Run;
    std::string text;

    bool Run() const { return outcome == Outcome::Run; }
    // Prints the help on standard output or the error on standard error; the exit
    // status: 0 after the help, 2 for a usage error.
    int Report() const;
};

// Exit statuses of every command.
namespace cdiExit {
constexpr int Success = 0;
constexpr int Failure = 1; // the run or the command's work failed
constexpr int Usage = 2;   // the command line (or a setting from the environment) is unusable
} // namespace cdiExit

// One command's command line: its options, then the parse. Values are taken as text and
// checked by the command after parsing, so that every bad value gets its own message
// ("--threads must be a whole number from 1 to 256, not 'x'"). Options may come before
// and after the arguments; "--" ends the options; an option given twice takes its last
// value.
class cdiCommandLine {
  public:
    // program: "cdi process" (errors start with it, the hint names its --help); usage:
    // the lines after "Usage: "; description: the text under them.
    cdiCommandLine(const std::string& program, const std::string& usage,
                   const std::string& description);
    ~cdiCommandLine();
    cdiCommandLine(const cdiCommandLine&) = delete;
    cdiCommandLine& operator=(const cdiCommandLine&) = delete;

    // The text at the end of the help (environment variables, exit statuses).
    void Footer(const std::string& text);

    // An option without a value ("--nifti", or "-q,--quiet") that sets value to true.
    void Flag(const std::string& names, bool& value, const std::string& help);
    // An option that may carry a value after '=' ("--nifti" or "--nifti=nii"); alone
    // it sets value to bare. It never takes the next argument as its value.
    void FlagWithValue(const std::string& name, std::string& value, const std::string& bare,
                       const std::string& valueName, const std::string& what,
                       const std::string& help);
    // An option with one value. valueName is shown in the help ("N"); what says what
    // the value must be ("a whole number from 1 to 256"), for the messages of a value
    // that is missing or bad.
    void Option(const std::string& names, std::string& value, const std::string& valueName,
                const std::string& what, const std::string& help);
    // An option with count values, given one after the other ("--center X Y").
    void Option(const std::string& names, std::vector<std::string>& values, int count,
                const std::string& valueName, const std::string& what, const std::string& help);
    // --size NXxNYxNZ; the older spelling with three numbers, --size NX NY NZ, is taken
    // too and handed on as NXxNYxNZ. Check the value with cdiParseSize.
    void Size(std::string& value, const std::string& help);
    // An argument that is no option (the parameter file, the folder). missing is the
    // message when it is not given; empty when it may be left out.
    void Argument(const std::string& name, std::string& value, const std::string& help,
                  const std::string& missing);

    // The first argument that is no option of this command, and every one after it, go
    // unparsed into rest: a command and its own arguments.
    void Rest(std::vector<std::string>& rest);

    // Parses argv; argv[0] is the command's name. Run when the arguments fit the
    // options; values are checked by the caller (BadValue).
    cdiParseResult Parse(int argc, const char* const* argv);

    // Whether the option (by its longest name) was given, after Parse.
    bool Given(const std::string& option) const;

    // "cdi process: message (try 'cdi process --help')".
    cdiParseResult Error(const std::string& message) const;
    // The error of a bad value of option: "--threads must be WHAT, not 'value'".
    cdiParseResult BadValue(const std::string& option, const std::string& value) const;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

// Values that several commands take, checked after parsing; each returns false for a
// value that does not fit.

// A size NXxNYxNZ: three whole numbers from 1 to 2147483647, digits only.
bool cdiParseSize(const std::string& text, int sizes[3]);
// A whole number from low to high, written with digits and perhaps a sign.
bool cdiParseWholeNumber(const std::string& text, long long low, long long high, long long& value);
