// Runs code that may end the process in a forked child, collecting what it
// wrote on standard output and how it ended.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace zo3::test {

struct ChildOutcome {
    int exitStatus = -1;  // -1 when the child did not exit normally
    std::string output;   // every byte it wrote on standard output
};

// Runs body in a child whose standard output is a pipe. A body that returns
// ends the child with statusWhenBodyReturns: tests of code that must end the
// process itself pass a status that code never uses.
inline ChildOutcome runInChild(const std::function<void()>& body, int statusWhenBodyReturns = 0) {
    ChildOutcome outcome;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return outcome;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        body();
        std::fflush(stdout);
        _exit(statusWhenBodyReturns);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    return outcome;
}

}  // namespace zo3::test
