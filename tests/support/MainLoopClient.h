#pragma once

// Programs that talk to a server on this process's GLib main loop (the
// OSCQuery service): each runs as a process of its own while the loop goes
// on serving, and is awaited by turning the loop, never by the clock.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Turns the thread's default GLib main loop, waiting for its events, until
// condition holds; a condition must come true in an event of that loop. It
// never gives up: a hang is for the test runner's time limit to catch.
inline void TurnLoopUntil(const std::function<bool()>& condition) {
  while (!condition()) g_main_context_iteration(nullptr, TRUE);
}

// A program started with arguments, its standard output and error read as
// the loop turns.
class MainLoopClient {
 public:
  explicit MainLoopClient(const std::vector<std::string>& argv) {
    std::vector<const char*> args;
    for (const std::string& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(args.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                 &error);
    if (!process_) {
      ADD_FAILURE() << argv[0] << " did not start: " << error->message;
      g_error_free(error);
      done_ = true;
      return;
    }
    g_subprocess_communicate_utf8_async(process_, nullptr, nullptr, &MainLoopClient::Finished, this);
  }
  ~MainLoopClient() {
    Kill();
    if (process_) g_object_unref(process_);
  }
  MainLoopClient(const MainLoopClient&) = delete;
  MainLoopClient& operator=(const MainLoopClient&) = delete;

  bool Done() const { return done_; }
  // Ends it, if it still runs, and waits until it has.
  void Kill() {
    if (!done_) g_subprocess_force_exit(process_);
    TurnLoopUntil([this] { return done_; });
  }
  // Waits until it has ended by itself; what it wrote.
  const std::string& Output() {
    TurnLoopUntil([this] { return done_; });
    return output_;
  }
  const std::string& Errors() {
    TurnLoopUntil([this] { return done_; });
    return errors_;
  }
  int ExitStatus() {
    TurnLoopUntil([this] { return done_; });
    return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
  }

 private:
  static void Finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<MainLoopClient*>(data);
    char* out = nullptr;
    char* err = nullptr;
    g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, &err, nullptr);
    self->output_ = out ? out : "";
    self->errors_ = err ? err : "";
    g_free(out);
    g_free(err);
    self->done_ = true;
  }

  GSubprocess* process_ = nullptr;
  bool done_ = false;
  std::string output_, errors_;
};

// What curl answers to url (with the options before it): the body, then a
// last line with the HTTP status.
inline std::string Curl(const std::string& url, const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {"curl", "--silent", "--show-error", "--write-out", "\n%{http_code}"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(url);
  MainLoopClient curl(argv);
  const std::string output = curl.Output();
  EXPECT_EQ(curl.ExitStatus(), 0) << "curl " << url << ": " << curl.Errors();
  return output;
}
