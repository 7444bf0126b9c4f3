/*
 * Tests how a save survives being killed. Each round forks a child that calls save over and over
 * and reports each finished save with one byte on a pipe. The parent kills the child with SIGKILL
 * after a random 1 to 4 reports, then asks check_left whether what was left on disk is acceptable.
 * The generator has a fixed seed, so every run kills after the same counts. The first problem ends
 * the run and comes back with its round number; an empty string means every round passed.
 */
#include "cuelark/testing/killed_saves.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

namespace cuelark::testing {
namespace {

// The child's life: save, report each finished save with one byte, until killed.
[[noreturn]] void save_until_killed(int report, const std::function<bool(int)>& save) {
  // n counts the saves from 0, so each call to save can tell which save it is.
  for (int n = 0;; ++n) {
    // Exiting closes the write end, so the parent reads 0 and reports that the child ended by
    // itself. Exit code 1 marks a failed save and 2 a failed report.
    if (!save(n)) ::_exit(1);
    const char done = 'x';
    if (::write(report, &done, 1) != 1) ::_exit(2);
  }
}

// Lets `saves` saves finish, then kills the child; what went wrong, or nothing.
std::string kill_after(pid_t child, int report, int saves) {
  std::string problem;
  // The loop stops after `saves` bytes or at the first problem; a read interrupted by a signal
  // (EINTR) is retried.
  for (int seen = 0; seen < saves && problem.empty();) {
    char done = 0;
    const ssize_t got = ::read(report, &done, 1);
    if (got == 1) {
      ++seen;
    } else if (got == 0) {
      problem = "the saving child ended by itself (a save failed)";
    } else if (errno != EINTR) {
      problem = "cannot read the saving child's reports";
    }
  }
  ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Only death by this SIGKILL counts as a normal end; any other exit is a problem unless one was
  // already noted.
  if (problem.empty() && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
    problem = "the saving child was not the one to end it";
  }
  return problem;
}

}  // namespace

std::string kill_during_saves(int rounds, const std::function<bool(int n)>& save,
                              const std::function<std::string()>& check_left) {
  // A fixed seed (20) makes the number of saves per round the same on every run.
  std::mt19937 random(20);
  std::uniform_int_distribution<int> saves(1, 4);
  for (int round = 0; round < rounds; ++round) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "cannot make a pipe";
    const pid_t child = ::fork();
    if (child < 0) return "cannot start a child process";
    if (child == 0) {
      ::close(pipe_ends[0]);
      save_until_killed(pipe_ends[1], save);
    }
    ::close(pipe_ends[1]);
    // The parent closed its copy of the write end above, so once the child dies, read returns 0
    // instead of blocking.
    std::string problem = kill_after(child, pipe_ends[0], saves(random));
    ::close(pipe_ends[0]);
    // check_left runs only when the kill went as planned.
    if (problem.empty()) problem = check_left();
    if (!problem.empty()) return fmt::format("round {}: {}", round, problem);
  }
  return {};
}

}  // namespace cuelark::testing
