// Runs the door program as a BBS starts it: in a working directory, with the caller on one end
// of a socket pair handed over as ASKWELL_LINE=fd:N, standard output a pipe for the local
// lines, standard input empty. The test plays the caller: it waits for texts and answers
// them, or hangs up. Every wait is bounded; a door that hangs is killed and reported.
#pragma once

#include <string>
#include <vector>

namespace doortest {

struct CallerStep {
  std::string wait_for;  // text the caller waits for (in everything received so far)
  std::string reply;     // then types this
  bool hang_up = false;  // or hangs up instead
};

struct DoorRun {
  std::string caller;  // every byte the caller received
  std::string local;   // the door's standard output
  std::string errors;  // the door's standard error
  int exit_code = -1;  // -1: killed (did not end in time) or ended by a signal
  bool timed_out = false;
};

struct DoorLaunch {
  std::string dir;                // working directory
  std::vector<std::string> args;  // after the program name
  std::string line;               // ASKWELL_LINE; empty: fd:N of the socket pair
  std::vector<CallerStep> steps;
  int timeout_ms = 20000;
  std::string program = "";           // the program to run; empty: askwell1
  std::vector<std::string> env = {};  // more of the door's environment (NAME=VALUE)
  // The caller's end of the socket pair is also on this descriptor of the door (-1: only on
  // its own); with `line` "-", ASKWELL_LINE is left unset.
  int socket_at = -1;
};

DoorRun RunDoor(const DoorLaunch& launch);

}  // namespace doortest
