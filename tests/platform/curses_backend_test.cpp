#include "platform/terminal/curses_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal/console.h"

namespace tovik::test {
namespace {

// What a child on its own pseudo-terminal reported, and what the terminal received.
struct PtyRun {
  int ExitCode = -1;
  std::string Output;                         // everything written to the terminal
  std::map<std::string, std::string> Report;  // "name value" lines the child wrote
};

// Keys typed once the child has reported a line named Trigger; or, when Act is set, what it
// does then with the terminal's master side.
struct Typing {
  std::string Trigger;
  std::string Keys;
  std::function<void(int master)> Act;
};

// Runs body in a child process whose standard input and output are a new 80 x 25
// pseudo-terminal (TERM=xterm-256color). The child writes "name value" lines to report;
// the typing happens as the child reports its triggers. Ends within 10 seconds in every case.
PtyRun RunOnPty(const std::function<int(int report)>& body,
                const std::vector<Typing>& typing = {}) {
  PtyRun run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    return run;
  }
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  std::fflush(nullptr);  // the child must not inherit our buffered output
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    close(pipe_fds[0]);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    _exit(body(pipe_fds[1]));
  }
  close(pipe_fds[1]);
  if (pid < 0) {
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string report;
  std::size_t typed = 0;
  bool pipe_open = true;
  bool master_open = true;
  while ((pipe_open || master_open) && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{pipe_open ? pipe_fds[0] : -1, POLLIN, 0},
                     {master_open ? master : -1, POLLIN, 0}};
    if (poll(fds, 2, 100) < 0) {
      break;
    }
    char buffer[4096];
    if (fds[0].revents) {
      const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n > 0) {
        report.append(buffer, static_cast<std::size_t>(n));
      }
      if (n <= 0) {
        pipe_open = false;
      }
    }
    if (fds[1].revents) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        run.Output.append(buffer, static_cast<std::size_t>(n));
      }
      if (n <= 0) {
        master_open = false;  // EIO once the child has gone
      }
    }
    if (typed < typing.size() &&
        ("\n" + report).find("\n" + typing[typed].Trigger + " ") != std::string::npos) {
      const Typing& step = typing[typed++];
      if (step.Act) {
        step.Act(master);
      } else if (write(master, step.Keys.data(), step.Keys.size()) !=
                 static_cast<ssize_t>(step.Keys.size())) {
        break;
      }
    }
  }
  int status = 0;
  // The child may still be on its way out after closing its descriptors.
  while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (std::chrono::steady_clock::now() >= deadline && waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "the child did not end in time";
    waitpid(pid, &status, 0);
  }
  close(pipe_fds[0]);
  close(master);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t space = line.find(' ');
    run.Report[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return run;
}

void Report(int fd, const std::string& name, const std::string& value) {
  const std::string line = name + " " + value + "\n";
  [[maybe_unused]] const ssize_t n = write(fd, line.data(), line.size());
}

TEST(CursesBackend, TerminalAvailableSaysWhatIsMissing) {
  const PtyRun run = RunOnPty([](int report) {
    std::string why;
    Report(report, "tty", CursesBackend::TerminalAvailable("someprog", &why) ? "yes" : why);
    setenv("TERM", "no-such-terminal", 1);
    Report(report, "unknown", CursesBackend::TerminalAvailable("someprog", &why) ? "yes" : why);
    unsetenv("TERM");
    Report(report, "unset", CursesBackend::TerminalAvailable("someprog", &why) ? "yes" : why);
    setenv("TERM", "xterm", 1);
    const int saved_out = dup(1);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 1);
    Report(report, "stdout", CursesBackend::TerminalAvailable("someprog", &why) ? "yes" : why);
    dup2(saved_out, 1);
    dup2(null_fd, 0);
    Report(report, "stdin", CursesBackend::TerminalAvailable("someprog", &why) ? "yes" : why);
    return 0;
  });
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Report.at("tty"), "yes");
  EXPECT_EQ(run.Report.at("unknown"),
            "someprog needs a terminal: the terminal type \"no-such-terminal\" is unknown");
  EXPECT_EQ(run.Report.at("unset"), "someprog needs a terminal: TERM is not set");
  EXPECT_EQ(run.Report.at("stdout"),
            "someprog needs a terminal: standard output is not a terminal");
  EXPECT_EQ(run.Report.at("stdin"), "someprog needs a terminal: standard input is not a terminal");
  EXPECT_EQ(run.Output, "") << "checking sends nothing";
}

TEST(CursesBackend, VideoModeFollowsTheTerminalsColors) {
  const PtyRun run = RunOnPty([](int report) {
    for (const char* term : {"xterm-256color", "xterm", "linux", "vt100", "xterm-mono"}) {
      setenv("TERM", term, 1);
      CursesBackend backend("someprog");
      Report(report, term, std::to_string(backend.VideoMode()));
    }
    return 0;
  });
  EXPECT_EQ(run.Report.at("xterm-256color"), "3");
  EXPECT_EQ(run.Report.at("xterm"), "3");
  EXPECT_EQ(run.Report.at("linux"), "3");
  EXPECT_EQ(run.Report.at("vt100"), "7");
  EXPECT_EQ(run.Report.at("xterm-mono"), "7");
  EXPECT_EQ(run.Output, "");
}

TEST(CursesBackend, TakesTheTerminalOnlyAtTheFirstPresentAndGivesItBack) {
  const PtyRun run = RunOnPty([](int report) {
    CursesBackend backend("someprog");
    Console console(&backend);
    console.WriteText("drawn before the present");
    const bool waiting = console.KeyPressed();
    [[maybe_unused]] const ssize_t n =
        write(1, "MESSAGE\n", 8);  // a line printed first (ONLCR adds the CR)
    console.Present();
    const uint64_t after_first = backend.BytesSent();
    console.Present();  // nothing changed
    Report(report, "waiting", waiting ? "yes" : "no");
    Report(report, "unchanged", std::to_string(backend.BytesSent() - after_first));
    backend.Shutdown();
    backend.Shutdown();
    Report(report, "sent", std::to_string(backend.BytesSent()));
    return 0;
  });
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Report.at("waiting"), "no");
  EXPECT_EQ(run.Report.at("unchanged"), "0");
  ASSERT_EQ(run.Output.rfind("MESSAGE\r\n", 0), 0u) << "nothing before the message";
  const std::size_t enter = run.Output.find("\x1b[?1049h");
  ASSERT_NE(enter, std::string::npos);
  EXPECT_NE(run.Output.find("drawn before the present", enter), std::string::npos);
  EXPECT_NE(run.Output.find("\x1b[?1049l", enter), std::string::npos);
  EXPECT_EQ(run.Output.find("\x1b[?1049h", enter + 1), std::string::npos) << "left only once";
  EXPECT_EQ(std::to_string(run.Output.size() - 9), run.Report.at("sent"))
      << "the count is every byte the terminal got";
}

// A monotonic clock that the test moves, shared by the test and the child it forks: the
// escape delay is decided by it alone, however long the machine takes meanwhile.
struct SharedClock {
  std::atomic<int64_t> NowMs{1000000};
  std::atomic<int64_t> LastSeen{0};   // the value of the child's latest reading
  std::atomic<uint64_t> Readings{0};  // how many readings the child has taken

  std::chrono::steady_clock::time_point Now() {
    const int64_t now = NowMs.load();
    LastSeen.store(now);
    Readings.fetch_add(1);
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now));
  }
};

// Waits until done() holds; a failure of the test when it still does not after 5 seconds.
void Await(const std::function<bool()>& done, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "waited 5 s in vain for " << what;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Send(int master, const char* bytes) {
  [[maybe_unused]] const ssize_t n = write(master, bytes, std::strlen(bytes));
}

TEST(CursesBackend, AnEscWaitsForWhatFollowsByTheMonotonicClock) {
  void* shared =
      mmap(nullptr, sizeof(SharedClock), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  SharedClock* clock = new (shared) SharedClock;
  struct Case {
    const char* name;
    std::chrono::milliseconds gap;  // between the Esc, read alone, and the C after it
    const char* codes;
  };
  using std::chrono::milliseconds;
  const Case cases[] = {
      {"at once", milliseconds(0), "0,46,"},
      {"over a slow link", milliseconds(100), "0,46,"},
      {"just within the delay", ESCAPE_DELAY - milliseconds(1), "0,46,"},
      {"after the delay: Esc alone, then C", ESCAPE_DELAY, "27,99,"},
  };
  constexpr int CASES = sizeof cases / sizeof cases[0];
  std::vector<Typing> typing = {{"ready", "\x1b[A\xc3\xa4\r", {}}};
  for (int i = 0; i < CASES; ++i) {
    typing.push_back({i == 0 ? "codes" : "case" + std::to_string(i - 1), "",
                      [clock, gap = cases[i].gap](int master) {
                        // The Esc read alone (a reading for its arrival, one for the wait), then
                        // the time of the gap, looked at by the child, then the C.
                        const uint64_t before = clock->Readings.load();
                        Send(master, "\x1b");
                        Await([&] { return clock->Readings.load() >= before + 2; },
                              "the child to read the clock for the Esc and its wait");
                        const int64_t later = clock->NowMs += gap.count();
                        Await([&] { return clock->LastSeen.load() == later; },
                              "the child to look at the clock after the gap");
                        Send(master, "c");
                      }});
  }
  const PtyRun run = RunOnPty(
      [&](int report) {
        CursesBackend backend("someprog", [clock] { return clock->Now(); });
        Console console(&backend);
        console.Present();  // raw mode from here on
        Report(report, "ready", "");
        std::string codes;
        for (int i = 0; i < 4; ++i) {
          codes += std::to_string(console.ReadKey()) + ",";
        }
        Report(report, "codes", codes);
        for (int i = 0; i < CASES; ++i) {
          const std::string first = std::to_string(console.ReadKey()) + ",";
          Report(report, "case" + std::to_string(i),
                 first + std::to_string(console.ReadKey()) + ",");
        }
        backend.Shutdown();
        return 0;
      },
      typing);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Report.at("codes"), "0,72,132,13,");
  for (int i = 0; i < CASES; ++i) {
    const auto got = run.Report.find("case" + std::to_string(i));
    EXPECT_EQ(got == run.Report.end() ? "(none)" : got->second, cases[i].codes) << cases[i].name;
  }
  munmap(shared, sizeof(SharedClock));
}

}  // namespace
}  // namespace tovik::test
