// Code 53: command lines through a real shell.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "helpers.h"
#include "vm/backends/dos_exec.h"

namespace {

using Cells = std::vector<Cell>;

// A leading /C in either case becomes -c, and the rest after one blank stays a single argument,
// not split into words. Without /C the whole tail is one argument, and an empty tail gives none at
// all.
TEST(Command, DosTailBecomesShellArguments) {
  struct Case {
    const char* tail;
    std::vector<std::string> args;
  } cases[] = {
      {"/C echo hi", {"-c", "echo hi"}},
      {"/c dir", {"-c", "dir"}},
      {"/C ", {"-c", ""}},
      {"/C", {"-c", ""}},
      {"", {}},
      {"other words", {"other words"}},
  };
  for (const Case& c : cases) EXPECT_EQ(exec_arguments(c.tail), c.args) << c.tail;
}

TEST(Command, RunsAShellCommandThatLeavesAFile) {
  FileMachine f;
  f.m.settings.oscli_command = "/BIN/SH";  // as QUILLON.CFG delivers it
  f.push_text("echo made > MADE.TXT");
  f.run(53);
  EXPECT_EQ(f.stack(), Cells{1});
  EXPECT_EQ(read_file("MADE.TXT"), "made\n");
}

// The 1 tells the caller nothing about success. RAN.TXT must be missing, which shows that no other
// shell stepped in for the one that could not run.
TEST(Command, PushesOneWhateverHappened) {
  struct Case {
    const char* what;
    const char* oscli;
    const char* command;
  } cases[] = {
      {"empty OSCLI-CMD runs nothing", "", "echo x > RAN.TXT"},
      {"a missing command processor", "/NO/SUCH/SHELL", "echo x > RAN.TXT"},
      {"a directory as command processor", "/", "echo x > RAN.TXT"},
      {"a failing command", "/bin/sh", "exit 3"},
      {"a command killed by a signal", "/bin/sh", "kill -9 $$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileMachine f;
    f.m.settings.oscli_command = c.oscli;
    f.push_text(c.command);
    f.run(53);
    EXPECT_EQ(f.stack(), Cells{1});
    EXPECT_FALSE(fs::exists("RAN.TXT"));
  }
}

TEST(Command, PathAndTailLimits) {
  FileMachine f;
  // A path of exactly 79 characters reaches the shell; what follows is cut.
  const std::string prefix = f.dir.string() + "/";
  // The subtraction below is unsigned and would wrap to a huge length if the directory's path were
  // too long.
  ASSERT_LT(prefix.size(), 79u);
  const std::string shell = prefix + std::string(79 - prefix.size(), 'S');
  fs::create_symlink("/bin/sh", shell);
  // Only the name cut to 79 characters exists, as a link to the shell, so an uncut path would
  // start nothing.
  f.m.settings.oscli_command = shell + "MORE";
  // "/C " and 123 characters of the command: 126.
  const std::string command = ">CUT.TXT printf %s " + std::string(200, 'X');
  // The redirection stands first, so the cut costs only Xs: 123 characters less the 19 before them
  // leave 104.
  f.push_text(command);
  f.run(53);
  EXPECT_EQ(f.stack(), Cells{1});
  EXPECT_EQ(read_file("CUT.TXT"), std::string(123 - 19, 'X'));
}

// The handover functions get no context pointer, so the log is static and each use has to clear it
// first.
struct HandoverLog {
  static inline std::vector<std::string> calls;
};
void log_suspend(Machine&) {
  HandoverLog::calls.push_back("suspend");
  write_file("SUSPENDED", "");
}
void log_pause(Machine&, const std::string& outcome) { HandoverLog::calls.push_back("pause " + outcome); }
void log_resume(Machine&) { HandoverLog::calls.push_back(fs::exists("SAW.TXT") ? "resume after" : "resume before"); }

TEST(Command, TerminalIsHandedOverAroundTheCommand) {
  FileMachine f;
  f.m.host->terminal_handover = {log_suspend, log_pause, log_resume};
  HandoverLog::calls.clear();
  f.m.settings.oscli_command = "/bin/sh";
  // SAW.TXT appears only if the suspend function had already made its marker file, and the resume
  // function logs "after" only if SAW.TXT is there. Together they prove the order suspend,
  // command, resume.
  f.push_text("test -f SUSPENDED && echo yes > SAW.TXT");
  f.run(53);
  EXPECT_EQ(f.stack(), Cells{1});
  EXPECT_EQ(HandoverLog::calls, (std::vector<std::string>{
                                    "suspend", "pause [quillon: the command ended with exit status 0]", "resume after"}));
  EXPECT_EQ(read_file("SAW.TXT"), "yes\n");
  HandoverLog::calls.clear();
  f.m.settings.oscli_command = "";
  f.push_text("true");
  f.run(53);
  EXPECT_TRUE(HandoverLog::calls.empty()) << "nothing runs, nothing is handed over";
  f.stack();
}

// The pause after a command says how it ended.
TEST(Command, ThePauseNamesTheOutcome) {
  struct Case {
    const char* processor;
    const char* command;
    const char* outcome;
  } cases[] = {
      {"/bin/sh", "exit 3", "[quillon: the command ended with exit status 3]"},
      {"/bin/sh", "kill -TERM $$", "[quillon: the command was ended by signal 15 (SIGTERM)]"},
      {"/bin/no-such-shell", "true", "[quillon: /BIN/NO-SUCH-SHELL could not be started (DOS error 2)]"},
  };
  for (const Case& c : cases) {
    FileMachine f;
    f.m.host->terminal_handover = {log_suspend, log_pause, log_resume};
    HandoverLog::calls.clear();
    // The path is put in upper case to show that /BIN/SH still finds the shell, while the message
    // for a failed start names the path as it was set.
    f.m.settings.oscli_command = make_text(upper_case(make_text(c.processor)));
    f.push_text(c.command);
    f.run(53);
    EXPECT_EQ(f.stack(), Cells{1});
    ASSERT_EQ(HandoverLog::calls.size(), 3u) << c.command;
    EXPECT_EQ(HandoverLog::calls[1], std::string("pause ") + c.outcome) << c.command;
  }
}

TEST(Command, OutputGoesToOurStandardOutputInOrder) {
  FileMachine f;
  f.m.settings.oscli_command = "/bin/sh";
  // Flushed before the switch, so that earlier test output does not end up in STDOUT.TXT.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int out = ::open("STDOUT.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  ::dup2(out, 1);
  ::close(out);
  // With standard output on a file this text stays in the stdio buffer. Unless code 53 flushes it
  // before starting the shell, "after" would come first in the file.
  std::printf("before ");
  f.push_text("echo after");
  f.run(53);
  // Anything still buffered has to go out before descriptor 1 is put back, or it would miss the
  // file.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(f.stack(), Cells{1});
  EXPECT_EQ(read_file("STDOUT.TXT"), "before after\n");
}

}  // namespace
