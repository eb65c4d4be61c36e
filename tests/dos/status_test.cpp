/*
 * Checks how a Status turns an error number, an errno and an optional detail into the code, text
 * and reason that callers read. A table covers the ways to build one, and each row is read twice,
 * from the original and from a copy. A second test covers assignment and move, which must carry
 * the whole failure over or clear it.
 */
#include "platform/dos/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using platform::Status;

// What a Status says of itself, and what a copy of it says: the same, field by field.
TEST(StatusTest, SaysItsNumberErrnoOperationPathAndText) {
  struct Row {
    const char* name;
    Status status;
    int code, posix_errno;
    std::string operation, path, text, reason;
  };
  // The flag given to FromErrno marks a write: ENOENT without it keeps 2, while EIO with it
  // becomes 101. A detail replaces the errno text and stands alone in Reason; with neither detail
  // nor errno the text falls back to "error 33".
  const Row rows[] = {
      {"success", Status(), 0, 0, "", "", "", ""},
      {"an errno failure", Status::FromErrno(ENOENT, false, "open", "QUESTNEW.Q-A"), 2, ENOENT,
       "open", "QUESTNEW.Q-A", "No such file or directory",
       "cannot open: No such file or directory"},
      {"an errno failure of a write", Status::FromErrno(EIO, true, "write", "QUESTNEW.ASW"), 101,
       EIO, "write", "QUESTNEW.ASW", "Input/output error", "cannot write: Input/output error"},
      {"a detail failure", Status(3, 0, "resolve", "bbs.invalid", "Name or service not known"), 3,
       0, "resolve", "bbs.invalid", "Name or service not known", "Name or service not known"},
      {"a detail beside an errno", Status(5, EBADF, "open", "/dev/tty9", "is not a terminal"), 5,
       EBADF, "open", "/dev/tty9", "is not a terminal", "is not a terminal"},
      {"a number alone", Status(33, 0, "lock", "USER.LST"), 33, 0, "lock", "USER.LST", "error 33",
       "error 33"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Status copy = r.status;
    for (const Status* s : {&r.status, &copy}) {
      EXPECT_EQ(s->ok(), r.code == 0);
      EXPECT_EQ(s->code(), r.code);
      EXPECT_EQ(s->posix_errno(), r.posix_errno);
      EXPECT_EQ(s->operation(), r.operation);
      EXPECT_EQ(s->path(), r.path);
      EXPECT_EQ(s->Text(), r.text);
      EXPECT_EQ(s->Reason(), r.reason);
    }
  }
}

// Assigning over a failure leaves nothing of it; a moved-from Status is a success.
TEST(StatusTest, AssignmentAndMoveLeaveNothingBehind) {
  Status failed = Status::FromErrno(ENOSPC, true, "write", "QUESTNEW.ASW");
  // The copy is taken before the original is overwritten, so its code of 101 shows that the two
  // share nothing.
  Status kept = failed;
  failed = Status();
  EXPECT_TRUE(failed.ok());
  EXPECT_EQ(failed.Text(), "");
  EXPECT_EQ(kept.code(), 101);
  const Status moved = std::move(kept);
  EXPECT_EQ(moved.Text(), "No space left on device");
  EXPECT_TRUE(kept.ok());  // NOLINT(bugprone-use-after-move): what a move leaves is promised
}

}  // namespace
