// Runs a piece of the program that ends the process (through Terminate) in a
// death-test child whose handles 1 and 2 are files, and hands back the exit
// code and every byte written.
#pragma once

#include <functional>
#include <string>

struct ProcessEnding {
  int exit_code = -1;     // -1: the child did not exit normally
  std::string handle1;
  std::string handle2;
  std::string error_file; // StdErr's file, when asked for one
};

// The standard streams are opened as at start-up (StdOut and Output on
// handle 1, StdErr on handle 2, their flushing installed as exit
// procedure); with error_to_file, StdErr is then moved onto a file of its
// own, as -E does. body must end the process.
ProcessEnding RunToEnd(const std::function<void()>& body, bool error_to_file = false);
