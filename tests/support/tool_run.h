// Runs zo3-tool as a program from a test and collects what it printed.
#pragma once

#include "tests/resources/test_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zo3::test {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The text in single quotes for the shell, quotes inside it escaped.
inline std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// zo3-tool from the build's program directory with `args`, each passed as
// one argument.
inline ToolRun runTool(const std::vector<std::string>& args) {
    const std::string program = std::string(ZO3_BIN_DIR) + "/zo3-tool";
    EXPECT_EQ(access(program.c_str(), X_OK), 0) << program << " is not built";
    ScratchFile out("stdout"), err("stderr");
    std::string command = shellQuoted(program);
    for (const std::string& a : args) command += " " + shellQuoted(a);
    command += " >" + shellQuoted(out.path()) + " 2>" + shellQuoted(err.path());
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = fileText(out.path());
    run.err = fileText(err.path());
    return run;
}

// zo3-tool started in the background with `args`, its standard output and
// error going to the files named; returns its process id.
inline pid_t startTool(const std::vector<std::string>& args, const std::string& outPath,
                       const std::string& errPath) {
    const std::string program = std::string(ZO3_BIN_DIR) + "/zo3-tool";
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(outPath.c_str(), "wb", stdout) ||
            !std::freopen(errPath.c_str(), "wb", stderr)) {
            _exit(127);
        }
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a process started by startTool: its exit status, or 128 + the
// signal that ended it.
inline int waitTool(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zo3::test
