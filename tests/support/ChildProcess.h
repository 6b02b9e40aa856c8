#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A program started as a process of its own. Its standard output and error
// are read on a thread of this object while it runs, so that the process
// never blocks on a full pipe, and can be looked at at any time. The object
// waits for the process to end before it goes, killing it if it still runs,
// so that nothing is left behind and no pipe outlives its reader.
class ChildProcess {
 public:
  // Starts program (a path, or a name looked up in PATH) with arguments
  // (argv[1] on) in the caller's environment,
  // less or plus the variables in environment (a variable given an empty
  // value is removed). Started() tells whether that worked.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Whether the process has ended; never waits.
  bool Exited();
  // Waits until the process has ended and its output has been read.
  void Wait();
  // The exit status; -1 while it runs, or when a signal ended it.
  int Status() const { return status_; }

  // What the process wrote so far.
  std::string Output() const;
  std::string Errors() const;

 private:
  void Reap(int options);
  void Drain(int outFd, int errFd);

  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  int stopRead_ = -1, stopWrite_ = -1;  // ends the reading thread early
  std::thread reader_;
  mutable std::mutex mutex_;  // guards the texts
  std::string output_, errors_;
};
