// Running the program as a child process, as a user would, with a time limit: a run that
// outlives it is killed, and nothing it started outlives the test.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/files.h"

namespace sndshow::testing {

struct Finished {
    bool exited = false;  // false: killed by a signal (or by the time limit)
    int status = -1;      // the exit status, or the signal
    bool timed_out = false;
    std::string out;
    std::string err;
};

// Child processes of this process: with the test a subreaper, an orphan of the program
// would be one.
inline std::vector<pid_t> children_of_this_process()
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ends meanwhile fails the read (ESRCH), which libstdc++ throws.
        std::string stat;
        try {
            stat = read_file(entry.path() / "stat");
        } catch (const std::ios_base::failure&) {
            continue;
        }
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == ::getpid())
            children.push_back(std::stoi(name));
    }
    return children;
}

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the program in the folder, its standard input empty and its output kept in files
    // in output_folder, with the environment's settings added (by default LC_ALL is C.UTF-8, so
    // that the show's Japanese comes out as UTF-8); in_child prepares the child just before the
    // program starts (limits, signals).
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, const std::filesystem::path& output_folder,
                 const std::vector<std::string>& environment = {"LC_ALL=C.UTF-8"}, void (*in_child)() = nullptr)
        : out_(output_folder / "stdout.txt"), err_(output_folder / "stderr.txt")
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::vector<std::string> argv_strings = {program.string()};
        argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : argv_strings)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ < 0)
            throw std::system_error(errno, std::generic_category(), "fork");
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0 || !std::freopen("/dev/null", "r", stdin) ||
                !std::freopen(out_.c_str(), "w", stdout) || !std::freopen(err_.c_str(), "w", stderr))
                ::_exit(127);
            for (const std::string& setting : environment)
                ::putenv(const_cast<char*>(setting.c_str()));
            if (in_child)
                in_child();
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ChildProcess()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG | WNOWAIT) == 0; }
    void signal(int number) const { ::kill(pid_, number); }

    // Polls until the condition holds; false if the process ended or the time ran out first.
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit) const
    {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (condition())
                return true;
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
                return condition();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Waits for the end, killing the process when the limit passes first.
    Finished finish(std::chrono::milliseconds limit)
    {
        Finished finished;
        auto deadline = Clock::now() + limit;
        int status = 0;
        for (;;) {
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                break;
            if (Clock::now() >= deadline) {
                finished.timed_out = true;
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = -1;
        finished.exited = WIFEXITED(status);
        finished.status = finished.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        finished.out = read_file(out_);
        finished.err = read_file(err_);
        return finished;
    }

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
};

// Whether the process catches the signal: its handler is installed.
inline bool catches_signal(pid_t pid, int number)
{
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
    return false;
}

}  // namespace sndshow::testing
