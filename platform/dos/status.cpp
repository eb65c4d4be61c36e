/*
 * Builds, copies and words the failures that file and line operations return. FromErrno numbers a
 * POSIX error through DosError and keeps both numbers in one heap-held Failure; a null pointer
 * means success, so the accessors test ok() before they read it. Reason builds on Text, adding the
 * operation only where a POSIX error stands alone.
 */
#include "platform/dos/status.h"

#include <cerrno>
#include <cstring>

namespace platform {

int DosError(int posix_errno, bool writing) {
  switch (posix_errno) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:  // DOS has no longer names: the path is not there
    case ELOOP: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // DOS refuses to open a directory as a file with "access denied"
    case EEXIST: return kErrAccessDenied;
    case ETXTBSY:
    case EBUSY: return kErrSharing;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two names share one value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK: return kErrLock;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrDiskWrite;
    case EBADF: return kErrFileNotOpen;
    default:
      // EIO, EINVAL and the rest: the device failed the transfer.
      return writing ? kErrDiskWrite : kErrDiskRead;
  }
}

Status::Status(int code, int posix_errno, std::string_view operation, std::string_view path,
               std::string_view detail)
    : failure_(std::make_unique<Failure>(Failure{code, posix_errno, std::string(operation),
                                                 std::string(path), std::string(detail)})) {}

Status Status::FromErrno(int posix_errno, bool writing, std::string_view operation,
                         std::string_view path) {
  return Status(DosError(posix_errno, writing), posix_errno, operation, path);
}

Status::Status(const Status& other)
    : failure_(other.ok() ? nullptr : std::make_unique<Failure>(*other.failure_)) {}

Status& Status::operator=(const Status& other) {
  // The temporary makes this the move assignment, not a call of itself. The copy is finished
  // before the old failure is dropped, so a failed allocation leaves this Status as it was.
  if (this != &other) *this = Status(other);
  return *this;
}

namespace {
// The accessors return references, so success needs an empty string that outlives the call.
const std::string kNone;
}  // namespace

const std::string& Status::operation() const { return ok() ? kNone : failure_->operation; }

const std::string& Status::path() const { return ok() ? kNone : failure_->path; }

const std::string& Status::detail() const { return ok() ? kNone : failure_->detail; }

std::string Status::Text() const {
  if (ok()) return "";
  if (!failure_->detail.empty()) return failure_->detail;
  if (failure_->posix_errno != 0) return std::strerror(failure_->posix_errno);
  return "error " + std::to_string(failure_->code);
}

std::string Status::Reason() const {
  // A detail already says the whole, and without a POSIX error Text gives "error N"; neither takes
  // the "cannot" prefix.
  if (ok() || failure_->posix_errno == 0 || !failure_->detail.empty()) return Text();
  return "cannot " + failure_->operation + ": " + Text();
}

}  // namespace platform
