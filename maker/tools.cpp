#include "maker/tools.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "askwell_version.h"
#include "maker/answerfile.h"
#include "maker/check.h"
#include "maker/editor.h"
#include "maker/labels.h"
#include "maker/makerio.h"
#include "maker/report.h"
#include "platform/dos/files.h"
#include "platform/text/fields.h"
#include "quest/answer_format.h"
#include "quest/script.h"

namespace maker {
namespace {

enum class Format { kText, kCsv, kJson, kHtml };

// The pieces an answer file is read in.
constexpr std::size_t kPiece = 1 << 20;

struct Options {
  std::string id;
  Format format = Format::kText;
  std::optional<std::string> since;  // YYYY-MM-DD
  std::optional<std::string> name;   // UTF-8
  bool latest = false;               // each caller's newest block only
};

std::string Hint(std::string_view message) {
  return "askmaker: " + std::string(message) + " (try --help)";
}

bool IsDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const std::optional<int64_t> year = platform::text::WholeDecimal(text.substr(0, 4));
  const std::optional<int64_t> month = platform::text::WholeDecimal(text.substr(5, 2));
  const std::optional<int64_t> day = platform::text::WholeDecimal(text.substr(8, 2));
  return year && month && day && *month >= 1 && *month <= 12 && *day >= 1 && *day <= 31;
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
    if (key == "--latest") {
      if (equals != std::string::npos) return Hint("--latest takes no value");
      options->latest = true;
      continue;
    }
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

// A record must pass both filters. Dates compare as text, which matches calendar order because
// both are year first with fixed widths: "2024-03-09" sorts before "2024-03-10". The day given to
// --since is itself kept.
bool Wanted(const Options& options, const AnswerRecord& record) {
  if (options.since && IsoDate(record) < *options.since) return false;
  // The record's name becomes UTF-8 first, since the option's text already is; both are then
  // folded, and a match anywhere in the name counts.
  if (options.name &&
      FoldCase(Utf8(record.name)).find(FoldCase(*options.name)) == std::string::npos) {
    return false;
  }
  return true;
}

// One caller's newest record, as far as --latest needs it: where it stands among the file's
// records, and what the reports must know of it before it is written.
struct Newest {
  std::size_t ordinal = 0;
  bool wanted = false;
  std::size_t answers = 0;
  int year = 0, month = 0, day = 0;
};

// Reads the answer file and the questions, reports what could not be read, writes what
// `format` makes of the rest.
//
// The file is read twice, record by record, and never held: the first reading reports what
// could not be read and learns what the report must know before its first record (how many
// records are shown, the widest of them, and with --latest each caller's newest record); the
// second hands the records shown to the report, which writes each one as it comes or (the
// tally) counts it. The second reading stops where the first one did, so that a block a save
// appends in between is in neither. The memory needed is that of a piece of the file and a
// block, the tally's count per different answer, and with --latest a few bytes and the name
// per caller.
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
  platform::File file;
  auto cannot_read = [&](const platform::Status& error) {
    err << "askmaker: cannot read " << report.answer_file << ": " << ErrorText(error.code())
        << "\n";
    return kToolFailed;
  };
  if (const platform::Status opened = files.Open(report.answer_file, O_RDONLY, 0, &file);
      !opened.ok()) {
    return cannot_read(opened);
  }
  report.questions = ReadQuestions(options.id, [&files](const std::string& file_name) {
    return ReadScriptFile(files, file_name);
  });
  off_t end = std::numeric_limits<off_t>::max();
  const PieceReader read = [&](off_t offset, char* into, std::size_t length, std::size_t* got) {
    *got = 0;
    if (offset >= end) return platform::Status();
    length = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(length), end - offset));
    return files.ReadAt(file, offset, into, length, got);
  };

  // First reading.
  ShownRecords shown;
  bool problems = false;
  std::size_t ordinal = 0;
  std::unordered_map<std::string, Newest> newest;  // --latest: by CallerKey
  off_t bytes_read = 0;
  platform::Status error = ReadAnswerRecords(
      read, kPiece,
      [&](const AnswerRecord& record) {
        if (options.latest) {
          newest[quest::CallerKey(record.name)] = {
              ordinal,   Wanted(options, record), record.answers.size(), record.year, record.month,
              record.day};
        } else if (Wanted(options, record)) {
          AddShown(report, record, &shown);
        }
        ++ordinal;
      },
      [&](const BlockProblem& problem) {
        problems = true;
        err << "askmaker: " << report.answer_file << ":" << problem.line << ": " << problem.what
            << "\n";
      },
      &bytes_read);
  if (!error.ok()) return cannot_read(error);
  end = bytes_read;
  report.records_in_file = ordinal;
  // --latest: a caller's later block replaces the earlier ones (the file keeps them all, in the
  // order they were saved); the ordinals of the records shown, ascending.
  std::vector<std::size_t> latest;
  if (options.latest) {
    AnswerRecord record;
    for (const auto& [key, n] : newest) {
      if (!n.wanted) continue;
      latest.push_back(n.ordinal);
      record.year = n.year;
      record.month = n.month;
      record.day = n.day;
      record.answers.assign(n.answers, std::string());
      AddShown(report, record, &shown);
    }
    newest.clear();
    std::sort(latest.begin(), latest.end());
  }

  // Second reading.
  const RecordWalk walk = [&](const RecordVisit& visit) {
    std::size_t at = 0;
    auto next = latest.begin();
    return ReadAnswerRecords(
        read, kPiece,
        [&](const AnswerRecord& record) {
          const std::size_t this_one = at++;
          if (options.latest) {
            if (next == latest.end() || *next != this_one) return;
            ++next;
          } else if (!Wanted(options, record)) {
            return;
          }
          visit(record);
        },
        [](const BlockProblem&) {});
  };
  switch (options.format) {
    case Format::kText:
      error = tally ? WriteTallyText(report, shown, walk, out)
                    : WriteAnswersText(report, shown, walk, out);
      break;
    case Format::kCsv: error = WriteAnswersCsv(report, shown, walk, out); break;
    case Format::kJson:
      error = tally ? WriteTallyJson(report, shown, walk, out)
                    : WriteAnswersJson(report, shown, walk, out);
      break;
    case Format::kHtml: error = WriteTallyHtml(report, shown, walk, out); break;
  }
  out.flush();
  if (!error.ok()) return cannot_read(error);
  if (!out) {
    err << "askmaker: cannot write the output\n";
    return kToolFailed;
  }
  return problems ? kToolSomeUnread : kToolOk;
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
int RunEdit(platform::Files& files, const std::vector<std::string>& args, std::ostream& err,
            const OnTerminal& terminal) {
  if (args.size() != 2 || args[1].rfind("--", 0) == 0) {
    err << Hint("--edit needs a questionnaire id, and nothing more") << "\n";
    return kToolUsage;
  }
  return EditMain(files, args, err, terminal);
}

// The tools by the option that starts them; a new tool is one more line here.
struct Tool {
  std::string_view option;
  // Gets the arguments whole, with the tool's own option still at index 0.
  int (*run)(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);
};

constexpr Tool kTools[] = {
    {"--answers", RunAnswers},
    {"--tally", RunTally},
    {"--check", RunCheck},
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
    "With --answers or --tally, --latest keeps only each caller's newest block.\n"
    "\n"
    "Files are read and written in the current folder. An option's value may also follow it\n"
    "after \"=\". Exit codes: 0 done, 1 some answers could not be read, 2 a file cannot be\n"
    "read or written, 64 the command line is wrong (--check: see askmaker(1)).\n";

}  // namespace

int ToolMain(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err, const OnTerminal& terminal) {
  if (args[0] == "--help" || args[0] == "-h") {
    out << kUsage;
    return out.flush() ? kToolOk : kToolFailed;
  }
  if (args[0] == "--version") {
    out << "askmaker (Askwell) " ASKWELL_VERSION "\n";
    return out.flush() ? kToolOk : kToolFailed;
  }
  // The editor is the one tool that takes the terminal.
  if (args[0] == "--edit") return RunEdit(files, args, err, terminal);
  for (const Tool& tool : kTools) {
    if (args[0] == tool.option) return tool.run(files, args, out, err);
  }
  const std::string& first = args[0];
  err << Hint((first.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + first)
      << "\n";
  return kToolUsage;
}

}  // namespace maker
