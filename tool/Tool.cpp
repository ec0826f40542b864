/*
 * Parses ulktool's command line and runs one of the commands registered into a static map. RunTool
 * builds a CLI11 parser with the global options and adds each registered command as a subcommand.
 * Each command's declare function binds its options and returns the runner. Help, version, parse
 * errors and the help command are handled before the one parsed command runs with a ToolContext.
 * ToolFormatter heads each command's help with its registered usage line, and the helpers here
 * print usage errors, switch standard streams to binary on Windows, attach a device host, read
 * input data set files and guard export targets.
 */
#include "tool/Tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/ProgramInfo.h"
#include "device/Altimeter.h"
#include "device/HidHost.h"
#include "base/TraceLog.h"
#include "base/Utf8.h"
#include "hostchoice/HostChoice.h"
#include "flightdata/DataSetFile.h"

namespace {

// The tool's own usage, and the fallback for any parser with no registered command above it.
constexpr const char* kToolUsage = "ulktool [--device SPEC] [--trace] COMMAND [ARGS]";

// A function-local static is built on first use, so a registration made during static
// initialization finds it ready. The map keeps commands sorted by name, which orders both the help
// listing and the subcommands.
std::map<std::string, ToolCommand>& Commands() {
  static std::map<std::string, ToolCommand> commands;
  return commands;
}

// The help command is the parser's own, listed with the others.
const ToolCommand kHelpCommand{"help", "help [COMMAND]", "a command's usage and options (as COMMAND --help)", nullptr};

std::string TopLevelHelp() {
  std::string text = std::string("usage: ") + kToolUsage +
                     "\n\n"
                     "The command-line companion of ULK USB: flight computer operations and data set files.\n"
                     "Results go to standard output; status lines, progress and errors to standard error.\n"
                     "A file argument of - is standard input or output.\n\n"
                     "Options:\n"
                     "  --device SPEC  the flight computer to use: sim, sim:SCENARIO, exec:COMMAND;\n"
                     "                 without it ULKUSB_DEVICE, without that the real USB devices\n"
                     "  --trace        developer trace lines on standard error\n"
                     "  --version      the program's name and version\n"
                     "  -h, --help     this text; COMMAND --help for a command's own\n\n"
                     "Commands:\n";
  // Usage is padded to 40 columns before the summary, so "voltage" gets 33 spaces. A usage of 40
  // characters or more puts the summary on the next line, indented to the same column.
  auto line = [&text](const ToolCommand& command) {
    std::string usage = command.usage;
    text += "  " + usage;
    if (usage.size() < 40) text += std::string(40 - usage.size(), ' ');
    else text += "\n  " + std::string(40, ' ');
    text += std::string(command.summary) + "\n";
  };
  for (const auto& [name, command] : Commands()) line(command);
  line(kHelpCommand);
  text += "\nExit status: 0 done, 1 failed, 2 usage error, 3 no flight computer found.\n";
  return text;
}

// The tool's own usage lines head a command's help; the parser adds the
// options and positionals with their descriptions.
class ToolFormatter : public CLI::Formatter {
 public:
  // Maps each subcommand's parser to its registration. The pointers are into the map from
  // Commands(), whose elements do not move as others are added.
  std::map<const CLI::App*, const ToolCommand*> commands;

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (!app->get_parent()) return TopLevelHelp();
    return CLI::Formatter::make_help(app, name, mode);
  }
  // The usage line first, then what the command does.
  std::string make_description(const CLI::App*) const override { return ""; }
  std::string make_usage(const CLI::App* app, std::string) const override {
    return "usage: ulktool " + UsageOf(app) + "\n\n" + app->get_description() + "\n";
  }
  // The usage line tells what is required; an option shows the name of its value.
  std::string make_option_opts(const CLI::Option* option) const override {
    // Positionals and flags, whose type size is 0, show nothing; other options show their value's
    // name, as WxH for --size.
    if (option->get_positional() || option->get_type_size() == 0) return "";
    return " " + option->get_type_name();
  }
  // A subcommand's usage is its command's, which lists every form.
  std::string UsageOf(const CLI::App* app) const {
    // Walks up through the parents: settings set has no entry of its own, so it gets the settings
    // usage, and reaching the root gives kToolUsage.
    for (; app; app = app->get_parent()) {
      auto it = commands.find(app);
      if (it != commands.end()) return it->second->usage;
    }
    return kToolUsage;
  }
};

// The command the parser went furthest into.
const CLI::App* Selected(const CLI::App& app) {
  // With no arguments, CLI11's get_subcommands lists the parsed subcommands. This descends through
  // the first parsed one at each level; after a failed parse it stops where parsing got.
  const CLI::App* at = &app;
  while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
  return at;
}

}  // namespace

// A later registration of the same name replaces the earlier one; the result is always true.
bool RegisterToolCommand(const ToolCommand& command) {
  Commands()[command.name] = command;
  return true;
}

std::string Narrow(const std::wstring& text) { return ToUtf8(text); }

std::wstring Widen(const std::string& text) { return FromUtf8(text); }

// The host is made from deviceSpec, empty when neither the option nor the caller gave one, and
// installed for later device use; RunTool installs none again after the command.
bool ToolContext::AttachDevice() {
  std::string error;
  std::shared_ptr<HidHost> host = MakeHidHost(deviceSpec, error);
  if (!host) {
    err << "ulktool: " << error << "\n";
    return false;
  }
  InstallHidHost(std::move(host));
  return true;
}

// An empty message prints just the usage line, which is the selected command's usage that RunTool
// sets before running it; the result is the usage exit status.
int ToolContext::Usage(const std::string& message) const {
  if (!message.empty()) err << "ulktool: " << message << "\n";
  err << "usage: ulktool " << usageText << "\n";
  return kExitUsage;
}

void ToolContext::BinaryOut() const {
#ifdef _WIN32
  // Only the process's own standard output is switched. It is flushed first, so text already
  // buffered is written before the mode changes; elsewhere nothing is needed.
  if (&out == &std::cout) {
    out.flush();
    _setmode(_fileno(stdout), _O_BINARY);
  }
#endif
}

void ToolContext::BinaryIn() const {
#ifdef _WIN32
  if (&in == &std::cin) _setmode(_fileno(stdin), _O_BINARY);
#endif
}

// A stream other than std::cerr, as in a test, never counts as a terminal.
bool ToolContext::ErrIsTerminal() const {
#ifdef _WIN32
  return &err == &std::cerr && _isatty(_fileno(stderr));
#else
  return &err == &std::cerr && isatty(STDERR_FILENO);
#endif
}

bool ReadInputFile(ToolContext& context, const std::string& name, DataSetFileContents& contents,
                   bool* settingsValid) {
  std::string reason;
  DataSetFileStatus status;
  if (IsStandardStream(name)) {
    context.BinaryIn();
    status = ReadDataSet(context.in, contents, reason);
  } else {
    status = ReadNamedDataSetFile(FilePath(Widen(name)), contents, reason);
  }
  // With settingsValid given, a file whose settings failed their check still counts as read, and
  // the flag tells which. Without it, InvalidSettings is an error told with its reason, like any
  // status but Read.
  if (settingsValid && (status == DataSetFileStatus::Read || status == DataSetFileStatus::InvalidSettings)) {
    *settingsValid = status == DataSetFileStatus::Read;
    return true;
  }
  if (status == DataSetFileStatus::Read) return true;
  context.err << "ulktool: " << name << ": " << reason << "\n";
  return false;
}

bool MayWriteExport(ToolContext& context, const std::string& output, const std::string& input) {
  if (IsStandardStream(output)) return true;
  const std::filesystem::path target = FilePath(Widen(output));
  std::error_code ec;
  // The error code is kept, so a path that does not exist yet compares as a different file instead
  // of throwing.
  if (!input.empty() && !IsStandardStream(input) && std::filesystem::equivalent(FilePath(Widen(input)), target, ec)) {
    context.err << "ulktool: " << output << " is the file being read; nothing was written\n";
    return false;
  }
  // An existing data set file is never a target, even when it is not the input.
  if (std::filesystem::is_regular_file(target, ec) && IsDataSetFile(target)) {
    context.err << "ulktool: " << output
                << " is a data set file, which an export never replaces; nothing was written\n";
    return false;
  }
  return true;
}

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in,
            const char* deviceSpec) {
  ToolContext context{out, err, in, deviceSpec ? deviceSpec : ""};

  CLI::App app("The command-line companion of ULK USB", "ulktool");
  auto formatter = std::make_shared<ToolFormatter>();
  formatter->column_width(32);
  app.formatter(formatter);
  // Inherited by every command: global options may follow the command, and a
  // path that starts with "/" is a path on Windows too.
  app.fallthrough();
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", "show this help and do nothing else");
  // Zero commands parse so that --help or --version alone go through; at most one command is
  // taken.
  app.require_subcommand(0, 1);
  app.add_option("--device", context.deviceSpec, "the flight computer: sim, sim:SCENARIO, exec:COMMAND")
      ->type_name("SPEC");
  app.add_flag("--trace", context.trace, "developer trace lines on standard error");
  app.set_version_flag("--version", "ulktool (" + Narrow(kProgramTitle) + ")", "the program's name and version");

  std::vector<std::pair<CLI::App*, ToolRunner>> runners;
  for (const auto& [name, command] : Commands()) {
    CLI::App* sub = app.add_subcommand(name, command.summary);
    formatter->commands[sub] = &command;
    // declare binds the command's options to the subcommand and returns what runs it.
    runners.emplace_back(sub, command.declare(*sub));
  }
  CLI::App* help = app.add_subcommand(kHelpCommand.name, kHelpCommand.summary);
  formatter->commands[help] = &kHelpCommand;
  std::vector<std::string> topic;
  help->add_option("COMMAND", topic, "a command, or a command and its subcommand");

  try {
    // CLI11's parse of a vector takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    const CLI::App* selected = Selected(app);
    // The parser stayed at the root with words left over, so the first of them is taken as an
    // unknown command.
    if (selected == &app && !app.remaining().empty()) {
      err << "ulktool: unknown command \"" << app.remaining().front() << "\" (see ulktool --help)\n";
    } else {
      err << "ulktool: " << e.what() << "\n"
          << "usage: ulktool " << formatter->UsageOf(selected) << "\n";
    }
    return kExitUsage;
  }

  if (help->parsed()) {
    const CLI::App* about = &app;
    // The help command's words walk down every subcommand, parsed or not, so help settings set
    // reaches set. No words leave the root, which prints the top-level help.
    for (const std::string& word : topic) {
      const CLI::App* next = nullptr;
      for (const CLI::App* sub : about->get_subcommands([](const CLI::App*) { return true; }))
        if (sub->get_name() == word) next = sub;
      if (!next) {
        err << "ulktool: unknown command \"" << word << "\" (see ulktool --help)\n";
        return kExitUsage;
      }
      about = next;
    }
    out << formatter->make_help(about, about->get_name(), CLI::AppFormatMode::Normal);
    return kExitOk;
  }

  // Standard output stays for the command's own output; the trace goes to
  // standard error when asked for and nowhere otherwise.
  SetTraceTarget(context.trace ? err.rdbuf() : nullptr);
  const auto chosen = std::find_if(runners.begin(), runners.end(), [](const auto& r) { return r.first->parsed(); });
  // No command was given, as with only --trace, so the top-level help goes to standard error as a
  // usage error.
  if (chosen == runners.end()) {
    err << TopLevelHelp();
    return kExitUsage;
  }
  context.usageText = formatter->commands[chosen->first]->usage;
  int status = chosen->second(context);
  out.flush();
  // Each command's altimeter closed its channel through this host as it ended.
  InstallHidHost(nullptr);
  return status;
}
