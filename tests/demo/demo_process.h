// Runs the real demo viewer binary as a child process, in a directory of the
// test's choosing, with its output captured to files, and waits for it with a
// time limit. The child inherits the test's environment (DISPLAY from
// xvfb-run, the sanitizer options), so a leak or sanitizer report in the
// viewer shows as a non-zero exit status.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

inline std::string DemoExe() { return KESTREL_DEMO_EXE; }
// The directory the build generated "dwarf1.b3d" and "dwarf1.png" into.
inline std::filesystem::path DemoModelDir() { return KESTREL_DEMO_DIR; }

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DemoProcess {
 public:
  // Starts the viewer in dir with the given arguments; its standard output
  // and error go to dir/stdout.txt and dir/stderr.txt.
  DemoProcess(const std::filesystem::path& dir, const std::vector<std::string>& args) : dir_(dir) {
    const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    std::vector<std::string> argv_text = {DemoExe()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Child: only async-signal-safe calls until exec.
      if (chdir(dir.c_str()) != 0) _exit(120);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
      execv(argv[0], argv.data());
      _exit(122);
    }
  }
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;
  ~DemoProcess() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Waits up to limit for the process to end. True if it ended; then
  // exit_status() is its exit code (or 128 + the signal that killed it).
  bool Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!finished_) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        finished_ = true;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool Running() {
    return !Wait(std::chrono::milliseconds(0));
  }

  int exit_status() const { return exit_status_; }
  std::string Stdout() const { return ReadText(dir_ / "stdout.txt"); }
  std::string Stderr() const { return ReadText(dir_ / "stderr.txt"); }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  bool finished_ = false;
  int exit_status_ = -1;
};

// Copies the generated model and texture into dir, as a user's working
// directory would hold them.
inline void CopyModelInto(const std::filesystem::path& dir) {
  for (const char* name : {"dwarf1.b3d", "dwarf1.png"}) {
    std::filesystem::copy_file(DemoModelDir() / name, dir / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace kestrel::test
