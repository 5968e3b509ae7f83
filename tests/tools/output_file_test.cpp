// Output files are whole or not there: a failed or interrupted write keeps
// what the file held before and leaves no temporary beside it; links and
// modes stay; an archive's writers take turns.
#include "formats/archive_lock.h"
#include "formats/archive_writer.h"
#include "formats/file_writer.h"
#include "resources/data_error.h"
#include "resources/file_bytes.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zo3 {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class Folder {
public:
    // The test's name and the process id make the path unique among the tests here. The tests are
    // not parameterised, so the name has no slash to replace.
    Folder() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("zo3-output-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // The error_code overload is used because an exception leaving a destructor would end the
    // whole test program.
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

    // Every name in the folder, sorted.
    std::vector<std::string> names() const {
        // Only the last path component is kept, and the sort is needed because directory_iterator
        // gives entries in no particular order. Subfolders are listed by name but not entered.
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(path_)) found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path path_;
};

std::vector<unsigned char> bytes(std::size_t count, unsigned char value) {
    return std::vector<unsigned char>(count, value);
}

// The mask 07777 drops the file type and keeps the permissions together with the set-user-id,
// set-group-id and sticky bits. A failed stat is recorded as a test failure and gives mode 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(OutputFile, AFailedWriteKeepsTheOldBytesAndLeavesNothingBeside) {
    Folder folder;
    const std::string target = folder / "scene.bzp";
    writeFileBytes(target, bytes(1000, 'a'));
    // Fails at the start, in the middle and at the last byte.
    for (std::size_t after : {std::size_t(0), std::size_t(4096), std::size_t(9999)}) {
        // The write below is 10000 bytes long, so each of the limits 0, 4096 and 9999 stops it
        // short; with 9999 just one byte is lacking.
        testing::failOutputWritesAfter(after);
        try {
            writeFileBytes(target, bytes(10000, 'b'));
            ADD_FAILURE() << "the write after " << after << " bytes should fail";
        } catch (const DataError& e) {
            EXPECT_EQ(std::string(e.what()), target + ": cannot be written: No space left on device");
        }
        // Lifts the limit again, so that it cannot reach the next round's setup or the full write
        // after the loop.
        testing::failOutputWritesAfter(SIZE_MAX);
        EXPECT_EQ(readFileBytes(target), bytes(1000, 'a')) << after;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"scene.bzp"}) << after;
    }
    // The same target then accepts the same write, so the three failures left nothing behind that
    // blocks it.
    writeFileBytes(target, bytes(10000, 'b'));
    EXPECT_EQ(readFileBytes(target), bytes(10000, 'b'));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"scene.bzp"});
}

TEST(OutputFile, NeverWrittenMeansNeverThere) {
    Folder folder;
    {
        // The block ends without commit(), so the destructor has to remove the temporary; the
        // target's own name never appears.
        OutputFile file(folder / "new.png");
        file.write("abc", 3);
        EXPECT_EQ(folder.names().size(), 1u);  // the temporary
    }
    EXPECT_TRUE(folder.names().empty());
    // The folder in the path does not exist and is not created on the way.
    EXPECT_THROW(writeFileBytes(folder / "missing/x.png", {1}), DataError);
    try {
        writeFileBytes(folder.path().string(), {1});
        ADD_FAILURE() << "a folder is no output file";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()), folder.path().string() + ": cannot be created: Is a directory");
    }
}

TEST(OutputFile, KeepsTheModeAndWritesThroughALink) {
    Folder folder;
    const std::string target = folder / "zo3.dat";
    writeFileBytes(target, {1});
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    fs::create_directories(folder.path() / "links");
    const std::string link = folder / "links/zo3.dat";
    // The target is relative to links/, where the link lies, so "../zo3.dat" leads back to the
    // file in the test's folder.
    ASSERT_EQ(symlink("../zo3.dat", link.c_str()), 0);

    writeFileBytes(link, {2, 2});
    // A rename onto the link's own name would replace the link by a plain file and leave zo3.dat
    // with its old byte, so the link has to be resolved before the new file is put in place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFileBytes(target), (std::vector<unsigned char>{2, 2}));
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"links", "zo3.dat"}));

    // A new file is made as fopen makes it: 0666 less the umask.
    const mode_t mask = umask(027);
    writeFileBytes(folder / "new.dat", {3});
    umask(mask);
    EXPECT_EQ(modeOf(folder / "new.dat"), 0640u);
}

// The new bytes are never readable by more than the old ones, and the
// set-id bits and owner stay.
TEST(OutputFile, TheTemporaryHasTheTargetsModeFromTheStart) {
    Folder folder;
    const std::string target = folder / "secret.dat";
    writeFileBytes(target, {1});
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    // With this umask a newly made file would have mode 0644, so the 0600 seen below can only come
    // from the target.
    const mode_t mask = umask(022);
    {
        OutputFile file(target);
        // The mode is read before the first byte is written: setting it just before the rename
        // would leave the new contents readable by others in the meantime.
        EXPECT_EQ(modeOf(file.temporaryPath()), 0600u);
        file.write("new", 3);
        file.commit();
    }
    umask(mask);
    EXPECT_EQ(modeOf(target), 0600u);

    // The checks above have already run for every user; the skip leaves out only the part that
    // needs chown to another user.
    if (geteuid() != 0) GTEST_SKIP() << "only root keeps another user's file its owner";
    const std::string program = folder / "program";
    writeFileBytes(program, {1});
    // The owner is changed before the mode because chown can clear the set-id bits.
    ASSERT_EQ(chown(program.c_str(), 4321, 4321), 0);
    ASSERT_EQ(chmod(program.c_str(), 06755), 0);
    writeFileBytes(program, {2});
    struct stat st {};
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
    // 06755 is 04000 for set-user-id, 02000 for set-group-id and 0755 for the permissions. Losing
    // the first two would leave the program running without its owner's rights.
    EXPECT_EQ(st.st_mode & 07777, 06755u);
}

// A rename that may not have reached the disk is said, not passed over.
TEST(OutputFile, AFolderThatCannotBeFlushedIsReported) {
    Folder folder;
    const std::string target = folder / "zo3.it";
    // Makes the flush of the folder fail with EIO, whose system text ends the expected message.
    // Setting 0 further down turns the failure off for the writes that follow.
    testing::failFolderSyncWith(EIO);
    try {
        writeFileBytes(target, {1});
        ADD_FAILURE() << "the folder's flush failed";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()),
                  target + ": the folder cannot be flushed to the disk: Input/output error");
    }
    testing::failFolderSyncWith(0);
    writeFileBytes(target, {2});
    EXPECT_EQ(readFileBytes(target), std::vector<unsigned char>{2});
}

TEST(OutputFile, ASignalRemovesTheTemporaryAndEndsTheProcessAsTheSignalWould) {
    Folder folder;
    const std::string target = folder / "capture.mp4";
    writeFileBytes(target, bytes(100, 'a'));
    for (int signal : {SIGINT, SIGTERM}) {
        // The signal has to end a real process, so a child raises it on itself while its
        // OutputFile is open and the parent looks at what remains.
        const pid_t pid = fork();
        if (pid == 0) {
            OutputFile file(target);
            file.write("half", 4);
            raise(signal);
            // Reached only if the signal did not end the child; the exit status of 0 then fails
            // the WIFSIGNALED check. _exit keeps the child from running the rest of the test
            // program.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The parent must see death by that very signal, not an ordinary exit with some code,
        // because shells and scripts tell an interrupted command by it.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(readFileBytes(target), bytes(100, 'a'));
        EXPECT_EQ(folder.names(), std::vector<std::string>{"capture.mp4"});
    }
}

TEST(OutputFile, ATemporaryOfAKilledRunIsRemovedByTheNextOne) {
    Folder folder;
    const std::string target = folder / "out.dat";
    const pid_t pid = fork();
    if (pid == 0) {
        OutputFile file(target);
        file.write("half", 4);
        // No handler or destructor runs after SIGKILL, so the child's temporary is certain to stay
        // behind.
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The one name is the dead child's temporary; out.dat has not been written yet.
    ASSERT_EQ(folder.names().size(), 1u);  // SIGKILL cannot be caught
    // Another live writer's temporary stays.
    OutputFile other(target);
    writeFileBytes(target, {1});
    // Two names are left: the child's temporary is gone and the open one is still there. names()
    // sorts, so this order relies on the temporary's name sorting before "out.dat".
    EXPECT_EQ(folder.names(), (std::vector<std::string>{fs::path(other.temporaryPath()).filename(),
                                                        "out.dat"}));
}

// The whole tool on a full disk: a small tmpfs, when the test may mount one.
TEST(OutputFile, PackOnAFullDiskKeepsTheOldArchive) {
    Folder folder;
    const std::string disk = folder / "disk";
    fs::create_directories(disk);
    // Mounting usually needs root, so without that right the test is skipped and not failed.
    if (mount("zo3-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    }
    const std::string archive = disk + "/zo3.dat";
    const std::string big = folder / "big.png";
    // The sizes are chosen against the 256 KiB disk: the old archive takes a little over 100 KiB
    // and has to stay until the new one is complete, and the new one needs over 200 KiB more. The
    // picture itself lies outside the small disk and takes no room there.
    writeFileBytes(big, bytes(200 * 1024, 'p'));
    const std::vector<unsigned char> old = buildArchive({{"a.png", bytes(100 * 1024, 'a')}});
    writeFileBytes(archive, old);
    const test::ToolRun run = test::runTool({"archive", "pack", archive, big});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zo3-tool archive: " + archive +
                           ": cannot be written: No space left on device\n");
    EXPECT_EQ(readFileBytes(archive), old);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(disk)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"zo3.dat"});
    // Has to come before folder is destroyed, since a directory with something mounted on it
    // cannot be removed.
    umount(disk.c_str());
}

// A name of the standard output is written through it: the shell's `>> f`
// appends to f, whichever name leads there, and a pipe gets the bytes too.
TEST(OutputFile, TheStandardOutputByNameIsWrittenAsOpened) {
    Folder folder;
    const std::string archive = folder / "a.dat", f = folder / "f";
    writeFileBytes(archive, buildArchive({{"a.png", {'n', 'e', 'w'}}}));
    // Ends just before the output argument, so each round below only adds one of the three names
    // and a redirection.
    const std::string tool = test::shellQuoted(std::string(ZO3_BIN_DIR) + "/zo3-tool") +
                             " archive extract " + test::shellQuoted(archive) + " a.png ";
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        // Starts each round from the same four bytes, since the two commands below both append to
        // f.
        writeFileBytes(f, {'o', 'l', 'd', ' '});
        const int appended =
            std::system((tool + name + " >> " + test::shellQuoted(f)).c_str());
        EXPECT_EQ(appended, 0);
        // Replacing f by a rename, or truncating it on opening, would lose "old "; the bytes have
        // to go through the descriptor the shell opened for appending.
        EXPECT_EQ(test::fileText(f), "old new");
        const int piped = std::system(
            (tool + name + " | cat >> " + test::shellQuoted(f)).c_str());
        // A pipeline's status is that of its last command, here cat, so the tool's own success
        // shows only in the bytes that reach f.
        EXPECT_EQ(piped, 0);
        EXPECT_EQ(test::fileText(f), "old newnew");
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.dat", "f"}));
    }
}

TEST(ArchiveLock, ASecondWriterWaitsSayingSoThenGivesUp) {
    Folder folder;
    const std::string archive = folder / "zo3.dat";
    const int held = open((archive + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, so this descriptor shuts out the ArchiveLock
    // below although both are in one process.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::FILE* messages = std::tmpfile();
    try {
        // Waits at most 0.1 s; the limit comes back in the text of the exception, while the notice
        // of waiting goes to the stream passed last.
        ArchiveLock lock(archive, "bake", 0.1, messages);
        ADD_FAILURE() << "the lock is held";
    } catch (const DataError& e) {
        EXPECT_EQ(std::string(e.what()),
                  archive + ": another tool has been writing it for 0.1 s (it holds " + archive +
                      ".lock); try again when it is done");
    }
    // The notice was written at the stream's current position, so reading has to start over from
    // the beginning.
    std::rewind(messages);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, messages), nullptr);
    EXPECT_EQ(std::string(line), "bake: waiting for another tool to finish writing " + archive + "\n");
    std::fclose(messages);
    // Closing the only descriptor releases the flock. The .lock file made by this test still
    // exists, so the next lock also shows that a leftover file alone does not count as held.
    close(held);
    // Free again: taken at once, without a word.
    std::FILE* quiet = std::tmpfile();
    { ArchiveLock lock(archive, "bake", 0.1, quiet); }
    EXPECT_EQ(std::ftell(quiet), 0);
    std::fclose(quiet);
}

// Writers of one file through a link and by its own name take turns: the
// lock is the file's, not the name's.
TEST(ArchiveLock, IsTheLinkedFilesLock) {
    Folder folder;
    const std::string archive = folder / "c.dat";
    const std::string link = folder / "link.dat";
    writeFileBytes(archive, buildArchive({{"a.png", {1}}}));
    ASSERT_EQ(symlink("c.dat", link.c_str()), 0);
    std::FILE* quiet = std::tmpfile();
    // Stays held to the end of the test, so the attempt through the link has to run out of time.
    ArchiveLock held(archive, "bake", 0.1, quiet);
    try {
        ArchiveLock lock(link, "archive", 0.1, quiet);
        ADD_FAILURE() << "the lock of c.dat is held";
    } catch (const DataError& e) {
        // The message starts with the name the caller gave, the link, but names the lock file
        // beside the real archive. That is how the user learns which file to look for.
        EXPECT_EQ(std::string(e.what()), link + ": another tool has been writing it for 0.1 s (it holds " +
                                             archive + ".lock); try again when it is done");
    }
    std::fclose(quiet);
    EXPECT_FALSE(fs::exists(link + ".lock"));
}

// A tool ended by a signal while it holds the lock leaves no lock file.
TEST(ArchiveLock, ASignalRemovesTheLockFile) {
    Folder folder;
    const std::string archive = folder / "zo3.dat";
    for (int signal : {SIGINT, SIGTERM}) {
        const pid_t pid = fork();
        if (pid == 0) {
            ArchiveLock lock(archive, "bake", 1, nullptr);
            raise(signal);
            // Ends the child with status 0 if the signal did not, which the parent then reports as
            // a failure.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // The archive itself is never created, so an empty folder means the lock file is gone. The
        // call of front() is evaluated only when the check fails, that is, when there is at least
        // one name.
        EXPECT_TRUE(folder.names().empty()) << folder.names().front();
    }
}

}  // namespace
}  // namespace zo3
