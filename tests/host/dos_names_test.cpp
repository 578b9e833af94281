// DOS names on the host: separators, letter case, drive letters, creation.
#include "vm/backends/dos_names.h"

#include <cctype>
#include <cstdlib>

#include "scratch.h"
#include "vm/backends/dos_file.h"

namespace {

// Checks how dos_resolve turns a DOS name into an error code and a host path, on a small tree
// built anew for each test. SetUp writes the files first and enters the directory last, so names
// without a mapped drive resolve relative to it. Plain tables of names go through check(), while
// the tests that map a drive or move the current directory compare the paths themselves. The last
// test goes one step further and opens and reads a file by its DOS name.
class DosNames : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    write_file(dir / "kernels/desktop.bin", "k");
    write_file(dir / "Mixed/Sub Dir/File.Txt", "f");
    // A file with no extension, used below as if it were a directory.
    write_file(dir / "plainfile", "p");
    // Three names that differ in case only; they need a host file system that tells case apart, or
    // the three writes would land in one file.
    write_file(dir / "dup/AB", "1");
    write_file(dir / "dup/ab", "2");
    write_file(dir / "dup/aB", "3");
    enter();
  }
  void TearDown() override {
    // The environment belongs to the process, so a mapping left set would change what D: means in
    // the next test.
    unsetenv("QUILLON_DRIVE_D");
    Scratch::TearDown();
  }
};

struct Case {
  const char* name;
  DosNameUse use;
  // 0 is success, 2 a name that is not found, 3 a directory on the way that is missing or is a
  // plain file.
  int error;
  const char* path;  // relative to the scratch directory
};

void check(const Case& c) {
  // The path starts empty, so the "" expected in the failing rows means that nothing was left in
  // it.
  std::string path;
  int err = dos_resolve(c.name, c.use, path);
  EXPECT_EQ(err, c.error) << c.name;
  EXPECT_EQ(path, c.path) << c.name;
}

TEST_F(DosNames, ExistingNames) {
  // Directories count as existing names too, and a name that cancels itself out, such as
  // KERNELS\.., gives "." and not an empty path.
  const Case cases[] = {
      {"KERNELS\\DESKTOP.BIN", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {"kernels/desktop.bin", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {"Kernels/Desktop.Bin", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {"KERNELS\\\\DESKTOP.BIN", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {".\\KERNELS\\..\\KERNELS\\DESKTOP.BIN", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {"..\\KERNELS\\DESKTOP.BIN", DosNameUse::existing, 0, "kernels/desktop.bin"},  // ".." stays at the start
      {"KERNELS\\..\\..\\..\\KERNELS\\.\\DESKTOP.BIN", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {"KERNELS\\..", DosNameUse::existing, 0, "."},
      {"MIXED\\SUB DIR\\FILE.TXT", DosNameUse::existing, 0, "Mixed/Sub Dir/File.Txt"},
      {"KERNELS", DosNameUse::existing, 0, "kernels"},
      {"KERNELS\\", DosNameUse::existing, 0, "kernels"},
      {"KERNELS\\NONE.BIN", DosNameUse::existing, 2, ""},
      {"NODIR\\X.BIN", DosNameUse::existing, 3, ""},
      {"PLAINFILE\\X", DosNameUse::existing, 3, ""},
      {"DESKTOP.BIN", DosNameUse::existing, 2, ""},
      {"", DosNameUse::existing, 2, ""},
  };
  for (const Case& c : cases) check(c);
  std::string path;
  // The length 9 keeps the zero byte and the X; cut at the zero, the name would be KERNELS, which
  // exists.
  EXPECT_EQ(dos_resolve(std::string("KERNELS\0X", 9), DosNameUse::existing, path), 2);
  // Here the zero is the 20th and last byte: even a trailing one spoils the name, for creation as
  // well.
  EXPECT_EQ(dos_resolve(std::string("KERNELS\\DESKTOP.BIN\0", 20), DosNameUse::create, path), 2);
}

TEST_F(DosNames, ExactSpellingWinsOverOtherCases) {
  // In byte order capitals come before small letters, so the three sort as AB, aB, ab, and DUP\Ab,
  // which matches none exactly, gets AB.
  const Case cases[] = {
      {"DUP\\AB", DosNameUse::existing, 0, "dup/AB"},
      {"DUP\\ab", DosNameUse::existing, 0, "dup/ab"},
      {"DUP\\aB", DosNameUse::existing, 0, "dup/aB"},
      {"DUP\\Ab", DosNameUse::existing, 0, "dup/AB"},  // no exact match: the first in byte order
  };
  for (const Case& c : cases) check(c);
}

TEST_F(DosNames, NamesForCreation) {
  const Case cases[] = {
      {"KERNELS\\NEW.BIN", DosNameUse::create, 0, "kernels/NEW.BIN"},
      {"KERNELS\\DESKTOP.BIN", DosNameUse::create, 0, "kernels/desktop.bin"},  // replaces the existing file
      {"NEW.BIN", DosNameUse::create, 0, "NEW.BIN"},
      {"NODIR\\NEW.BIN", DosNameUse::create, 3, ""},
      {"PLAINFILE\\NEW.BIN", DosNameUse::create, 3, ""},
      {"C:\\", DosNameUse::create, 3, ""},
      {"", DosNameUse::create, 2, ""},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(DosNames, DriveLetterIsTheCurrentDirectoryUnlessMapped) {
  const Case cases[] = {
      {"C:\\KERNELS\\DESKTOP.BIN", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {"c:KERNELS\\DESKTOP.BIN", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {"D:\\KERNELS\\DESKTOP.BIN", DosNameUse::existing, 0, "kernels/desktop.bin"},
      {"C:", DosNameUse::existing, 0, "."},
      {"C:\\NEW.BIN", DosNameUse::create, 0, "NEW.BIN"},
  };
  for (const Case& c : cases) check(c);

  fs::create_directory(dir / "elsewhere");
  // The new current directory is empty, so KERNELS can be found only through the mapping of D.
  fs::current_path(dir / "elsewhere");
  setenv("QUILLON_DRIVE_D", dir.c_str(), 1);
  std::string path;
  ASSERT_EQ(dos_resolve("D:\\KERNELS\\DESKTOP.BIN", DosNameUse::existing, path), 0);
  EXPECT_EQ(path, (dir / "kernels/desktop.bin").string());
  // The letter's case does not matter, and without a backslash after the colon the name still
  // starts at the mapped directory.
  ASSERT_EQ(dos_resolve("d:kernels\\desktop.bin", DosNameUse::existing, path), 0);
  EXPECT_EQ(path, (dir / "kernels/desktop.bin").string());
  // C has no mapping and still means the current directory, where there is no KERNELS, hence 3.
  EXPECT_EQ(dos_resolve("C:\\KERNELS\\DESKTOP.BIN", DosNameUse::existing, path), 3);
  // ".." at the drive's root stays there, as on DOS: no name leaves the drive.
  for (const char* name : {"D:\\..\\ESCAPED.TXT", "D:..\\..\\ESCAPED.TXT", "D:\\KERNELS\\..\\..\\ESCAPED.TXT"}) {
    ASSERT_EQ(dos_resolve(name, DosNameUse::create, path), 0) << name;
    EXPECT_EQ(path, (dir / "ESCAPED.TXT").string()) << name;
  }
  // With no drive letter a leading backslash means the host's root, and ".." stays there too.
  ASSERT_EQ(dos_resolve("\\..\\..", DosNameUse::existing, path), 0);
  EXPECT_EQ(path, "/");
  setenv("QUILLON_DRIVE_D", (dir / "missing").c_str(), 1);
  // When the mapped directory itself is missing, a lookup reports 2 but a creation 3.
  EXPECT_EQ(dos_resolve("D:\\K.BIN", DosNameUse::existing, path), 2);
  EXPECT_EQ(dos_resolve("D:\\K.BIN", DosNameUse::create, path), 3);
}

// From a current directory inside a drive's directory, ".." climbs to that
// drive's root and no further; inside none, the current directory is the root.
TEST_F(DosNames, DotDotClimbsToTheRootOfTheDriveTheCurrentDirectoryIsIn) {
  fs::create_directories(dir / "work/sub");
  write_file(dir / "work/here.txt", "h");
  struct Climb {
    const char* name;
    DosNameUse use;
    // When false the variable is removed, so a mapping from an earlier row cannot linger.
    bool in_drive;     // QUILLON_DRIVE_D is the scratch directory
    int error;
    fs::path path;     // "": relative, as the name stays
  } cases[] = {
      {"..\\HERE.TXT", DosNameUse::existing, true, 0, dir / "work/here.txt"},
      {"..\\..\\KERNELS\\DESKTOP.BIN", DosNameUse::existing, true, 0, dir / "kernels/desktop.bin"},
      {"..\\..\\..\\..\\KERNELS\\DESKTOP.BIN", DosNameUse::existing, true, 0, dir / "kernels/desktop.bin"},
      {"..\\NEW.TXT", DosNameUse::create, true, 0, dir / "work/NEW.TXT"},
      {"SUBDIR\\..\\..\\HERE.TXT", DosNameUse::existing, true, 0, dir / "work/here.txt"},
      {"C:..\\HERE.TXT", DosNameUse::existing, true, 2, ""},  // drive C is the current directory
      {"..\\HERE.TXT", DosNameUse::existing, false, 2, ""},    // in no drive: the root
      {"..\\NEW.TXT", DosNameUse::create, false, 0, "NEW.TXT"},
  };
  for (const Climb& c : cases) {
    // Two levels below the scratch directory: of the four ".." in the longest climb two reach the
    // drive's root and the other two stay there. SUBDIR does not exist, yet the ".." after it
    // cancels it, and the second ".." leads to work.
    fs::current_path(dir / "work/sub");
    if (c.in_drive) setenv("QUILLON_DRIVE_D", dir.c_str(), 1);
    else unsetenv("QUILLON_DRIVE_D");
    std::string path;
    EXPECT_EQ(dos_resolve(c.name, c.use, path), c.error) << c.name;
    if (c.error == 0) {
      // Both sides are normalised, so only the place named counts and not how the path is written.
      EXPECT_EQ(fs::path(path).lexically_normal(), c.path.lexically_normal()) << c.name << " in drive " << c.in_drive;
    }
  }
}

TEST_F(DosNames, RootedNameStartsAtTheHostRoot) {
  std::string upper;
  // The whole path is upper-cased, the directories above the scratch one included, so each part
  // from the root down has to be matched without regard to case.
  for (char c : (dir / "kernels/desktop.bin").string()) upper += static_cast<char>(std::toupper(c));
  std::string dos = upper;
  for (char& c : dos)
    if (c == '/') c = '\\';
  std::string path;
  ASSERT_EQ(dos_resolve(dos, DosNameUse::existing, path), 0) << dos;
  EXPECT_EQ(path, (dir / "kernels/desktop.bin").string());
  // The same name with forward slashes must count as rooted as well.
  ASSERT_EQ(dos_resolve(upper, DosNameUse::existing, path), 0);
  EXPECT_EQ(path, (dir / "kernels/desktop.bin").string());
}

TEST_F(DosNames, OpenForReadingUsesTheMapping) {
  DosHandle h = no_dos_handle;
  ASSERT_EQ(dos_open_read("KERNELS\\DESKTOP.BIN", h), 0);
  std::uint8_t b = 0;
  std::uint32_t got = 0;
  EXPECT_EQ(dos_read(h, &b, 1, got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(b, 'k');
  dos_close(h);
  EXPECT_EQ(dos_open_read("KERNELS\\NONE.BIN", h), 2);
  EXPECT_EQ(dos_open_read("NONE\\NONE.BIN", h), 3);
  // dos_resolve accepts KERNELS as an existing name, so this refusal has to come from the open
  // itself.
  EXPECT_EQ(dos_open_read("KERNELS", h), 5);  // a directory is no file
  EXPECT_EQ(h, no_dos_handle);
}

}  // namespace
