/*
 * Starts a child with posix_spawnp and sends its stdout and stderr to pipes, which a reader thread
 * copies into strings. The constructor builds argv and the changed environment, spawns the child
 * and starts Drain. Reap is called from Exited, Wait or the destructor. It records the exit status
 * and then writes to a stop pipe, so that Drain finishes its last reads and can be joined. output_
 * and errors_ are shared with the reader thread under mutex_.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// The caller's environment with the changes applied, as "NAME=value".
std::vector<std::string> ChangedEnvironment(const std::map<std::string, std::string>& changes) {
  // Every inherited variable whose name is in changes is dropped. A variable without '=' is
  // compared whole, because find gives npos.
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable(*entry);
    if (!changes.count(variable.substr(0, variable.find('=')))) result.push_back(variable);
  }
  for (const auto& [name, value] : changes) {
    // An empty value only removes a variable and adds nothing.
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The pointers point into the strings' own buffers, so they stay valid only while strings lives
  // unchanged. The trailing null ends argv or envp.
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads what fd holds now into text; false at its end (or an error).
bool ReadAvailable(int fd, std::string& text, std::mutex& mutex) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // The lock is held only around the append, so Output can read while the child is still
      // writing.
      std::lock_guard<std::mutex> lock(mutex);
      text.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the nonblocking pipe is empty for now, so the result is true and the caller
    // keeps watching. End of file (0) or any other error gives false, and the caller closes the
    // fd.
    return n < 0 && errno == EAGAIN;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
  // Because of O_CLOEXEC, no pipe end reaches the child except the two write ends that dup2 places
  // on stdout and stderr.
  int out[2], err[2], stop[2];
  // On failure pid_ stays -1, so Started() is false and the destructor has nothing to undo.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = ChangedEnvironment(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = -1;
  // The vectors from Pointers live until the end of the full expression, which covers the call.
  const bool spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, Pointers(argv).data(),
                                   Pointers(envp).data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends so that a read reports end of file once the child side has
  // closed them.
  close(out[1]);
  close(err[1]);
  if (!spawned) {
    for (int fd : {out[0], err[0], stop[0], stop[1]}) close(fd);
    return;
  }
  pid_ = pid;
  stopRead_ = stop[0];
  stopWrite_ = stop[1];
  // Nonblocking reads let ReadAvailable drain a pipe and return instead of waiting.
  for (int fd : {out[0], err[0]}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // The thread starts only after the stop pipe is set, because Drain polls stopRead_.
  reader_ = std::thread(&ChildProcess::Drain, this, out[0], err[0]);
}

ChildProcess::~ChildProcess() {
  if (Started() && !exited_) {
    // SIGKILL is followed by a blocking Reap, which also joins the reader thread.
    kill(pid_, SIGKILL);
    Reap(0);
  }
  if (stopRead_ >= 0) {
    close(stopRead_);
    close(stopWrite_);
  }
}

bool ChildProcess::Exited() {
  if (Started() && !exited_) Reap(WNOHANG);
  return exited_;
}

void ChildProcess::Wait() {
  if (Started() && !exited_) Reap(0);
}

void ChildProcess::Reap(int options) {
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid_, &status, options);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return;  // still running
  // Gone either way; when someone else reaped it, its status is not known.
  exited_ = true;
  // A failed waitpid (reaped is -1) also counts as gone, with status -1; a signal ending the child
  // gives -1 too.
  status_ = reaped == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Everything the process wrote is in the pipes now: the reader takes it
  // and stops, even where something the process started keeps them open.
  const char stop = 1;
  while (write(stopWrite_, &stop, 1) < 0 && errno == EINTR) {
  }
  reader_.join();
}

void ChildProcess::Drain(int outFd, int errFd) {
  pollfd fds[] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {stopRead_, POLLIN, 0}};
  std::string* texts[] = {&output_, &errors_};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Once the stop pipe is readable, each pipe still open is read one last time and closed, even
    // if its far end is still open.
    const bool stopping = fds[2].revents != 0;
    for (int i = 0; i < 2; ++i) {
      // Closed pipes are skipped, and so are pipes with no event unless the thread is stopping.
      if (fds[i].fd < 0 || (!fds[i].revents && !stopping)) continue;
      if (!ReadAvailable(fds[i].fd, *texts[i], mutex_) || stopping) {
        close(fds[i].fd);
        fds[i].fd = -1;  // poll leaves it alone from now on
        --open;
      }
    }
  }
  // A poll error leaves the loop with pipes still open, so they are closed here.
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0) close(fds[i].fd);
  }
}

std::string ChildProcess::Output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

std::string ChildProcess::Errors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}
