/*
 * Edits an existing script in memory and puts it back whole on saving. OpenScript reads the file
 * and tries out that it can be replaced, FromBytes splits it into lines, Editor::Run loops between
 * menu and action, and Save joins the lines with Bytes and hands them to the maker's file
 * functions. The bytes first read are kept beside the lines, so that Save can compare them with
 * the disk. Editor counts lines from 1, as the sysop sees them, and EditedScript from 0, so one is
 * taken off at the calls between them.
 */
#include "maker/editor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>

#include "maker/dialogues.h"
#include "maker/maker.h"
#include "maker/makerio.h"
#include "platform/console/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/dos/signals.h"
#include "platform/text/fields.h"
#include "quest/script.h"

namespace maker {

// --- The script held ---------------------------------------------------------------------------

EditedScript EditedScript::FromBytes(std::string_view bytes) {
  EditedScript script;
  const std::size_t stop = std::min(bytes.find('\x1a'), bytes.size());
  std::size_t at = 0;
  while (at < stop) {
    Line line;
    std::size_t end = at;
    while (end < stop && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    line.text = std::string(bytes.substr(at, end - at));
    // Text that reaches the stop without a line end keeps an empty `end`, and a final line end
    // opens no further line: A, CR LF, B gives two lines, while A, CR LF gives one.
    if (end < stop) {
      const std::size_t length =
          bytes[end] == '\r' && end + 1 < stop && bytes[end + 1] == '\n' ? 2 : 1;
      line.end = std::string(bytes.substr(end, length));
      end += length;
    }
    script.lines_.push_back(std::move(line));
    at = end;
  }
  // The QUIT at the end is the editor's to write.
  std::size_t last = script.lines_.size();
  // Blank lines are only stepped over here; they go together with a QUIT found before them, and
  // stay when the last line with text is something else.
  while (last > 0 && script.lines_[last - 1].text.find_first_not_of(' ') == std::string::npos) {
    --last;
  }
  if (last > 0) {
    std::string text = quest::UpperLine(script.lines_[last - 1].text);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Drops the QUIT and what follows it: for a command, QUIT and a blank line, `last` goes from 3
    // to 2 and resize(1) leaves the command. changed_ stays false, so leaving at once asks
    // nothing.
    if (text == quest::FormWord(quest::Command::Quit)) script.lines_.resize(last - 1);
  }
  return script;
}

std::string EditedScript::Bytes() const {
  std::string bytes;
  // A last line read without a line end needs one here, or QUIT would run on from its text.
  for (const Line& line : lines_) bytes += line.text + (line.end.empty() ? "\r\n" : line.end);
  return bytes + quest::FormWord(quest::Command::Quit) + "\r\n";
}

void EditedScript::Insert(std::size_t before, std::string text) {
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(before),
                Line{std::move(text), "\r\n"});
  changed_ = true;
}

void EditedScript::Delete(std::size_t at) {
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
  changed_ = true;
}

void EditedScript::Move(std::size_t from, std::size_t before) {
  // Before itself and before the line after it are both where the line already stands, so this
  // counts as no change.
  if (before == from || before == from + 1) return;
  Line line = std::move(lines_[from]);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from));
  // `before` was counted with the line still in place. Moving B of A B C D before D is from 1,
  // before 3; with B out, D stands at 2, and the result is A C B D.
  if (before > from) --before;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(before), std::move(line));
  changed_ = true;
}

namespace {

// --- The editor on the console ----------------------------------------------------------------

std::string Num(std::size_t n) { return std::to_string(n); }

// A line as the listing shows it: the part the door reads.
std::string Shown(const EditedScript::Line& line) { return line.text.substr(0, quest::kMaxLine); }

// The line a dialogue confirmed, if it confirmed one.
class Confirmed : public LineOut {
 public:
  // Holds the line back from the script file, which is not open until Save; no line means the
  // dialogue was given up.
  void Add(const std::string& line) override { line_ = line; }
  const std::optional<std::string>& line() const { return line_; }

 private:
  std::optional<std::string> line_;
};

enum class Action { kInsert, kDelete, kMove, kList, kSave, kLeave, kNextPage };

struct Entry {
  char key;
  const char* label;
  Action action;
};

// The editor's menu, by pages: with more than one, N shows the next (after the last, the
// first again).
constexpr Entry kFirstPage[] = {
    {'I', "I. Insert a command", Action::kInsert}, {'D', "D. Delete a line", Action::kDelete},
    {'M', "M. Move a line", Action::kMove},        {'L', "L. List the script", Action::kList},
    {'S', "S. Save and leave", Action::kSave},     {'Q', "Q. Leave without saving", Action::kLeave},
};
constexpr std::span<const Entry> kPages[] = {kFirstPage};
constexpr char kNextPage = 'N';

// The script file as the editor read it: which file it was and its bytes, so that a save can
// tell whether another program has changed it since.
struct ReadFile {
  std::string bytes;
  dev_t device = 0;
  ino_t inode = 0;
};

// What became of the script `name` since it was read as `was`: empty when it is still that
// file with those bytes, else what the sysop is told.
std::string ChangedSince(platform::Files& files, const std::string& name, const ReadFile& was) {
  // Also the answer when the file cannot be opened, examined or read again: in doubt it counts as
  // changed and the sysop decides.
  std::string changed = name + " was changed by another program while it was being edited.";
  platform::File file;
  if (const platform::Status opened = files.Open(name, O_RDONLY, 0, &file); !opened.ok()) {
    return opened.code() == platform::kErrFileNotFound
               ? name + " was removed by another program while it was being edited."
               : changed;
  }
  platform::FileInfo info;
  // The device and inode tell a file put in this one's place even when its bytes are the same; the
  // size spares reading a file that must differ.
  if (!files.Info(file, &info).ok() || info.device != was.device || info.inode != was.inode ||
      info.size != static_cast<off_t>(was.bytes.size())) {
    return changed;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (!files.Read(file, buf, sizeof buf, &got).ok()) return changed;
    if (got == 0) break;
    bytes.append(buf, got);
    // Stops as soon as more has come than was first read, so a file growing meanwhile is not read
    // without end.
    if (bytes.size() > was.bytes.size()) return changed;
  }
  return bytes == was.bytes ? std::string() : changed;
}

// One editing session. Insert, Delete and Move work on script_ and leave their outcome in
// message_, because Choose clears the screen before the sysop could read it. The maker is held by
// reference and must outlive the editor.
class Editor {
 public:
  Editor(Maker& m, std::string file_name, ReadFile read, EditedScript script)
      : m_(m), name_(std::move(file_name)), read_(std::move(read)), script_(std::move(script)) {}

  int Run() {
    platform::Console& con = m_.console;
    con.ClrScr();
    SayLine(m_, "Editing " + name_);
    NewLine(m_);
    // The listing ends by waiting for a key, so it can be read before Choose clears the screen.
    List();
    for (;;) {
      switch (Choose()) {
        case Action::kInsert: Insert(); break;
        case Action::kDelete: Delete(); break;
        case Action::kMove: Move(); break;
        case Action::kList:
          con.ClrScr();
          List();
          break;
        case Action::kSave:
          if (const std::optional<int> code = Save()) return *code;
          break;
        case Action::kLeave:
          if (Leave()) return 0;
          break;
        case Action::kNextPage: break;
      }
    }
  }

 private:
  // The last line's number: the QUIT after the script's own lines.
  std::size_t QuitLine() const { return script_.size() + 1; }

  void List() {
    std::size_t n = 0;
    ListLines(m_, [&]() -> std::optional<std::string> {
      if (n < script_.size()) return Shown(script_.lines()[n++]);
      // The increment makes QUIT come once: with two lines n is 0 and 1 for them, 2 for QUIT, and
      // 3 ends the list.
      if (n++ == script_.size()) return quest::FormWord(quest::Command::Quit);
      return std::nullopt;
    });
  }

  Action Choose() {
    std::size_t page = 0;
    for (;;) {
      platform::Console& con = m_.console;
      con.ClrScr();
      SayLine(m_, "Editing " + name_ + ": " + Num(script_.size()) +
                      (script_.size() == 1 ? " line" : " lines") + ", then QUIT on line " +
                      Num(QuitLine()));
      NewLine(m_);
      if (!message_.empty()) {
        SayLine(m_, message_);
        NewLine(m_);
        message_.clear();
      }
      std::vector<Entry> entries(kPages[page].begin(), kPages[page].end());
      if (std::size(kPages) > 1) entries.push_back({kNextPage, "N. More", Action::kNextPage});
      std::string keys;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        keys += entries[i].key;
        const bool ends_row = i % 3 == 2 || i + 1 == entries.size();
        if (ends_row) {
          SayLine(m_, entries[i].label);
        } else {
          Say(m_, platform::text::PadTo(entries[i].label, 25));
        }
      }
      NewLine(m_);
      Say(m_, "Which would you like? ");
      const char key = ReadChoiceKey(m_, keys);
      NewLine(m_);
      for (const Entry& e : entries) {
        if (e.key != key) continue;
        if (e.action != Action::kNextPage) return e.action;
        page = (page + 1) % std::size(kPages);
      }
    }
  }

  // A line number from `first` to `last` asked with `prompt`; 0 goes back.
  std::size_t AskLine(const std::string& prompt, std::size_t first, std::size_t last) {
    for (;;) {
      Say(m_, prompt + " (" + Num(first) + "-" + Num(last) + ", 0 to go back) ");
      const int n = ReadNumber(m_);
      NewLine(m_);
      if (n == 0) return 0;
      // Compared as int, so that a negative number is refused and not turned into a huge unsigned
      // one.
      if (n >= static_cast<int>(first) && n <= static_cast<int>(last)) {
        return static_cast<std::size_t>(n);
      }
    }
  }

  void Insert() {
    // The range takes in the QUIT line: in an empty script it is 1-1, and inserting before QUIT
    // means at the end.
    const std::size_t before = AskLine("Insert before which line?", 1, QuitLine());
    if (before == 0) return;
    for (int page = 0;;) {
      const std::string keys =
          ShowCommandPage(m_, "Inserting before line " + Num(before) + " of " + name_, page);
      const char key = ReadChoiceKey(m_, keys);
      if (key == kNextCommandPage) {
        page = 1 - page;
        continue;
      }
      if (key == 'Q') {
        message_ = "Nothing inserted.";
        return;
      }
      // Keys 0 and B have no dialogue and must not reach CommandDialogue.
      if (KeyMessage(m_, key)) continue;
      Confirmed line;
      CommandDialogue(m_, key, line);
      if (!line.line()) {
        message_ = "Nothing inserted.";
        return;
      }
      script_.Insert(before - 1, *line.line());
      message_ = "Line " + Num(before) + " inserted: " + *line.line();
      return;
    }
  }

  void Delete() {
    // Tested first, since AskLine would offer the range 1-0, which only 0 could leave.
    if (script_.size() == 0) {
      message_ = "There is no line to delete: QUIT stays the last line.";
      return;
    }
    const std::size_t at = AskLine("Delete which line?", 1, script_.size());
    if (at == 0) return;
    Show(at);
    Say(m_, "Delete this line? ");
    if (!AnswerYes(m_)) return;
    script_.Delete(at - 1);
    message_ = "Line " + Num(at) + " deleted.";
  }

  void Move() {
    if (script_.size() < 2) {
      message_ = "There is no line to move: QUIT stays the last line.";
      return;
    }
    const std::size_t from = AskLine("Move which line?", 1, script_.size());
    if (from == 0) return;
    Show(from);
    const std::size_t before = AskLine("Move it before which line?", 1, QuitLine());
    if (before == 0) return;
    script_.Move(from - 1, before - 1);
    const std::size_t now = before > from ? before - 1 : before;
    message_ = now == from ? "Line " + Num(from) + " stays where it is."
                           : "Line " + Num(from) + " is now line " + Num(now) + ".";
  }

  void Show(std::size_t n) {
    char number[32];
    std::snprintf(number, sizeof number, "%5zu: ", n);
    SayLine(m_, number + Shown(script_.lines()[n - 1]));
  }

  // Saves and returns the exit code, or leaves the editor open when the sysop would rather
  // not replace a script another program changed meanwhile.
  std::optional<int> Save() {
    if (const std::string changed = ChangedSince(m_.files, name_, read_); !changed.empty()) {
      SayLine(m_, changed);
      Say(m_, "Save your version in its place? ");
      if (!AnswerYes(m_)) {
        message_ = "Nothing saved.";
        return std::nullopt;
      }
    }
    // The maker's own new file: the script takes it in its place only once it is whole.
    CreateScript(m_, name_);
    // Bytes ends with QUIT already, so nothing more is appended, and it is CloseScript that
    // renames the new file over the old.
    AppendBytes(m_, script_.Bytes());
    CloseScript(m_);
    NewLine(m_);
    SayLine(m_, "Saved " + name_);
    return 0;
  }

  bool Leave() {
    // Edits live in memory only, so leaving has nothing to undo on the disk. changed() stays true
    // even when a later edit reverses an earlier one.
    if (script_.changed()) {
      Say(m_, "Leave without saving your changes? ");
      if (!AnswerYes(m_)) return false;
    }
    NewLine(m_);
    SayLine(m_, name_ + " is as it was");
    return true;
  }

  Maker& m_;
  std::string name_;
  ReadFile read_;
  EditedScript script_;
  std::string message_;
};

// Opens the script, or says why it cannot be edited: 0 or the exit code.
int OpenScript(platform::Files& files, const std::string& id, std::string* name, ReadFile* read,
               EditedScript* script, std::ostream& err) {
  *name = platform::ResolvePath(quest::ScriptFileName(id));
  if (const platform::Status got =
          platform::ReadFileStart(files, *name, std::string::npos, &read->bytes);
      !got.ok()) {
    err << "askmaker: cannot read " << *name << ": " << ErrorText(got.code()) << "\n";
    return 2;
  }
  // Saving needs the script writable and a new file beside it (beside the file it links to,
  // for a link): better told now than after the edits.
  platform::File writable;
  // Opened without truncating, so the trial leaves the script's content alone.
  if (const platform::Status opened = files.Open(*name, O_WRONLY, 0, &writable); !opened.ok()) {
    err << "askmaker: cannot write " << *name << ": " << ErrorText(opened.code()) << "\n";
    return 2;
  }
  if (const platform::Status made = CheckNewFile(files, *name); !made.ok()) {
    const std::string target = SaveTarget(*name);
    err << "askmaker: cannot write " << *name << ": cannot create a file in "
        << (target == *name ? "its folder" : "the folder of " + target + ", which it links to")
        << ": " << ErrorText(made.code()) << "\n";
    return 2;
  }
  platform::FileInfo info;
  // If this fails both numbers stay 0, and Save will take a file with other numbers for changed
  // and ask.
  if (files.Info(writable, &info).ok()) {
    read->device = info.device;
    read->inode = info.inode;
  }
  *script = EditedScript::FromBytes(read->bytes);
  return 0;
}

}  // namespace

int RunEditor(Maker& m, const std::string& id, std::ostream& err) {
  std::string name;
  ReadFile read;
  EditedScript script;
  // Comes before InstallFailureReport, so a script that cannot be opened is told on `err` and
  // leaves the maker untouched.
  if (const int code = OpenScript(m.files, id, &name, &read, &script, err); code != 0) {
    return code;
  }
  InstallFailureReport(m);
  return Editor(m, name, std::move(read), std::move(script)).Run();
}

int EditMain(platform::Files& files, const std::vector<std::string>& args, std::ostream& err,
             const OnTerminal& terminal) {
  if (args.size() != 2 || args[1].rfind("--", 0) == 0) {
    err << "askmaker: --edit needs a questionnaire id, and nothing more (try --help)\n";
    return 2;
  }
  std::string name;
  ReadFile read;
  EditedScript script;
  if (const int code = OpenScript(files, args[1], &name, &read, &script, err); code != 0) {
    return code;
  }
  // `read` and `script` are moved out in here, so the terminal may run this body only once.
  return terminal([&](Maker& m) {
    InstallFailureReport(m);
    return Editor(m, name, std::move(read), std::move(script)).Run();
  });
}

}  // namespace maker
