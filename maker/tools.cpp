#include "maker/tools.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "askwell_version.h"
#include "maker/answerfile.h"
#include "maker/check.h"
#include "maker/editor.h"
#include "maker/labels.h"
#include "maker/makerio.h"
#include "maker/report.h"
#include "platform/dos/files.h"
#include "quest/script.h"

namespace maker {
namespace {

enum class Format { kText, kCsv, kJson, kHtml };

struct Options {
  std::string id;
  Format format = Format::kText;
  std::optional<std::string> since;  // YYYY-MM-DD
  std::optional<std::string> name;   // UTF-8
};

std::string Hint(std::string_view message) {
  return "askmaker: " + std::string(message) + " (try --help)";
}

bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  const int day = (text[8] - '0') * 10 + (text[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Reads the tool's arguments (args[0] is the tool's own option). Returns "" or the message.
std::string ParseOptions(const std::vector<std::string>& args, bool csv, Options* options) {
  const std::string& tool = args[0];
  if (args.size() < 2 || args[1].rfind("--", 0) == 0) {
    return Hint(tool + " needs a questionnaire id");
  }
  options->id = args[1];
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind('-', 0) != 0) return Hint("unexpected argument " + arg);
    const std::size_t equals = arg.find('=');
    const std::string key = arg.substr(0, equals);
    if (key != "--format" && key != "--since" && key != "--name") {
      return Hint("unknown option " + key);
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Hint(key + " needs a value");
    }
    if (key == "--format") {
      if (value == "text") {
        options->format = Format::kText;
      } else if (value == "json") {
        options->format = Format::kJson;
      } else if (value == "csv" && csv) {
        options->format = Format::kCsv;
      } else if (value == "html" && !csv) {
        options->format = Format::kHtml;
      } else {
        std::string hint = tool + " --format takes ";
        hint.append(csv ? "text, csv or json" : "text, json or html")
            .append(", not ")
            .append(value);
        return Hint(hint);
      }
    } else if (key == "--since") {
      if (!IsDate(value)) return Hint("--since takes a date as YYYY-MM-DD, not " + value);
      options->since = value;
    } else {
      options->name = value;
    }
  }
  return {};
}

bool Wanted(const Options& options, const AnswerRecord& record) {
  if (options.since && IsoDate(record) < *options.since) return false;
  if (options.name &&
      FoldCase(Utf8(record.name)).find(FoldCase(*options.name)) == std::string::npos) {
    return false;
  }
  return true;
}

// Reads the answer file and the questions, reports what could not be read, writes what
// `format` makes of the rest.
int RunReport(platform::Files& files, const std::vector<std::string>& args, bool tally,
              std::ostream& out, std::ostream& err) {
  Options options;
  if (std::string problem = ParseOptions(args, !tally, &options); !problem.empty()) {
    err << problem << "\n";
    return kToolUsage;
  }
  Report report;
  report.answer_file = quest::AnswerFileName(options.id);
  report.script_file = quest::ScriptFileName(options.id);
  std::string bytes;
  if (const int error =
          platform::ReadFileStart(files, report.answer_file, std::string::npos, &bytes);
      error != 0) {
    err << "askmaker: cannot read " << report.answer_file << ": " << ErrorText(error) << "\n";
    return kToolFailed;
  }
  AnswerFileContents contents = ReadAnswerText(bytes);
  for (const BlockProblem& problem : contents.problems) {
    err << "askmaker: " << report.answer_file << ":" << problem.line << ": " << problem.what
        << "\n";
  }
  report.questions = ReadQuestions(options.id, [&files](const std::string& file_name) {
    return ReadScriptFile(files, file_name);
  });
  report.records_in_file = contents.records.size();
  for (AnswerRecord& record : contents.records) {
    if (Wanted(options, record)) report.records.push_back(std::move(record));
  }
  switch (options.format) {
    case Format::kText: out << (tally ? TallyText(report) : AnswersText(report)); break;
    case Format::kCsv: out << AnswersCsv(report); break;
    case Format::kJson: out << (tally ? TallyJson(report) : AnswersJson(report)); break;
    case Format::kHtml: out << TallyHtml(report); break;
  }
  out.flush();
  if (!out) {
    err << "askmaker: cannot write the output\n";
    return kToolFailed;
  }
  return contents.problems.empty() ? kToolOk : kToolSomeUnread;
}

int RunAnswers(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
  return RunReport(files, args, false, out, err);
}

int RunTally(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  return RunReport(files, args, true, out, err);
}

// The editor takes the terminal, as the maker without options does; a wrong command line is
// told here, before anything is opened.
int RunEdit(platform::Files& files, const std::vector<std::string>& args, std::ostream&,
            std::ostream& err) {
  if (args.size() != 2 || args[1].rfind("--", 0) == 0) {
    err << Hint("--edit needs a questionnaire id, and nothing more") << "\n";
    return kToolUsage;
  }
  return EditMain(files, args, err);
}

// The tools by the option that starts them; a new tool is one more line here.
struct Tool {
  std::string_view option;
  int (*run)(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);
};

constexpr Tool kTools[] = {
    {"--answers", RunAnswers},
    {"--tally", RunTally},
    {"--check", RunCheck},
    {"--edit", RunEdit},
};

constexpr const char kUsage[] =
    "Usage: askmaker                 write a new questionnaire script QUEST{ID}.Q-A\n"
    "       askmaker --edit ID       edit the script QUEST{ID}.Q-A\n"
    "       askmaker --check [--explain] [ID | FILE]...\n"
    "                                check scripts as the door will read them\n"
    "       askmaker --answers ID [--format text|csv|json] [--since YYYY-MM-DD] [--name TEXT]\n"
    "                                the answers in QUEST{ID}.ASW\n"
    "       askmaker --tally ID [--format text|json|html] [--since YYYY-MM-DD] [--name TEXT]\n"
    "                                the answers counted, question by question\n"
    "       askmaker --help | -h | --version\n"
    "\n"
    "Files are read and written in the current folder. An option's value may also follow it\n"
    "after \"=\". Exit codes: 0 done, 1 some answers could not be read, 2 a file cannot be\n"
    "read or written, 64 the command line is wrong (--check: see askmaker(1)).\n";

}  // namespace

int ToolMain(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  if (args[0] == "--help" || args[0] == "-h") {
    out << kUsage;
    return out.flush() ? kToolOk : kToolFailed;
  }
  if (args[0] == "--version") {
    out << "askmaker (Askwell) " ASKWELL_VERSION "\n";
    return out.flush() ? kToolOk : kToolFailed;
  }
  for (const Tool& tool : kTools) {
    if (args[0] == tool.option) return tool.run(files, args, out, err);
  }
  const std::string& first = args[0];
  err << Hint((first.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + first)
      << "\n";
  return kToolUsage;
}

}  // namespace maker
