// The slot table: results and state of every slot operation.
#include <sys/resource.h>

#include "helpers.h"

namespace {

// Each test builds a FileMachine, opens names through slot_open and then works on the file by the
// slot number that came back. Outcomes travel two ways: file_error and last_dos_error are left in
// the table at f.m.host->files, while byte counts and positions return through reference
// arguments. Calls that add or drop records (open, close, table exit) take the machine, because
// they also move heap_used; read, write, seek and commit take the table alone.
std::uint16_t open_slot(FileMachine& f, const std::string& name, std::uint16_t mode) {
  return slot_open(f.m, name, mode);
}

TEST(Slots, HundredOpenThenFullAndTheLowestFreeSlotIsReused) {
  FileMachine f;
  // Slots are numbered from 1 in the order of opening, which leaves 0 free to mean that an open
  // failed. The name F1 thus lands in slot 1 and F100 in slot 100.
  for (int i = 1; i <= 100; ++i) {
    ASSERT_EQ(open_slot(f, "F" + std::to_string(i), 1), i);
    ASSERT_EQ(f.m.host->files.file_error, 0);
  }
  EXPECT_EQ(f.m.heap_used, 100 * sizeof(FileSlot)) << "slot records count against the heap";
  // 77 is planted so that a refused open which touched the code would show; file_error alone
  // reports the full table.
  f.m.host->files.last_dos_error = 77;
  EXPECT_EQ(open_slot(f, "F101", 1), 0);
  EXPECT_EQ(f.m.host->files.file_error, 1);
  EXPECT_EQ(f.m.host->files.last_dos_error, 77) << "a full table makes no DOS call";
  EXPECT_FALSE(fs::exists("F101"));
  // Closing 37 leaves a single hole in a full table, so the next open has to return 37 and not a
  // number past 100.
  slot_close(f.m, 37);
  EXPECT_EQ(f.m.host->files.file_error, 0);
  EXPECT_EQ(open_slot(f, "F101", 1), 37);
  // The exit drops the remaining records in one call, without a slot_close for each, and gives
  // their bytes back to the heap count.
  file_table_exit(f.m);
  for (std::uint16_t s = 1; s <= 100; ++s) EXPECT_EQ(slot_record(f.m.host->files, s), nullptr);
  EXPECT_EQ(f.m.heap_used, 0u);
}

TEST(Slots, OpenModes) {
  struct Case {
    const char* what;
    bool exists;
    std::uint16_t mode;
    // When false, only the failure is checked, and position and after_write are not read.
    bool opens;
    std::uint32_t position;     // after the open
    const char* after_write;    // contents after writing "XY"; null: no write
  } cases[] = {
      {"mode 0 on a missing file", false, 0, false, 0, nullptr},
      {"mode 0 reads from the start", true, 0, true, 0, nullptr},
      {"mode 1 empties an existing file", true, 1, true, 0, "XY"},
      {"mode 1 creates", false, 1, true, 0, "XY"},
      {"mode 2 appends from the end", true, 2, true, 6, "abcdefXY"},
      {"mode 2 creates", false, 2, true, 0, "XY"},
      {"any other mode replaces", true, 9, true, 0, "XY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A machine per case gives an empty table, so a successful open is slot 1, and DATA.TXT exists
    // only if this case wrote it.
    FileMachine f;
    if (c.exists) write_file("DATA.TXT", "abcdef");
    std::uint16_t slot = open_slot(f, "DATA.TXT", c.mode);
    if (!c.opens) {
      EXPECT_EQ(slot, 0);
      EXPECT_EQ(f.m.host->files.file_error, 1);
      EXPECT_EQ(f.m.host->files.last_dos_error, 2) << "file not found";
      EXPECT_EQ(slot_record(f.m.host->files, 1), nullptr) << "the slot stays empty";
      EXPECT_EQ(f.m.heap_used, 0u);
      continue;
    }
    ASSERT_EQ(slot, 1);
    EXPECT_EQ(f.m.host->files.file_error, 0);
    EXPECT_EQ(slot_record(f.m.host->files, 1)->position, c.position);
    // In the append case the position is 6, the very end of "abcdef", and the answer is still 0:
    // it tells of the last transfer, not of where the position stands.
    EXPECT_EQ(slot_at_end(f.m.host->files, 1), 0);
    if (c.after_write) {
      // n goes in as the number of bytes wanted and comes back as the number transferred.
      std::uint16_t n = 2;
      slot_write(f.m.host->files, 1, reinterpret_cast<const std::uint8_t*>("XY"), n);
      EXPECT_EQ(n, 2);
      slot_close(f.m, 1);
      // The whole contents are compared, so a mode 1 open that failed to empty the file would show
      // as "XYcdef" instead of "XY".
      EXPECT_EQ(read_file("DATA.TXT"), c.after_write);
    }
  }
}

TEST(Slots, ReadOnlyFileRefusesWrites) {
  FileMachine f;
  write_file("R.TXT", "abc");
  ASSERT_EQ(open_slot(f, "R.TXT", 0), 1);
  // n starts at 1 so that the 0 expected below must have been stored by the failed write.
  std::uint16_t n = 1;
  slot_write(f.m.host->files, 1, reinterpret_cast<const std::uint8_t*>("Z"), n);
  EXPECT_EQ(f.m.host->files.file_error, 1);
  EXPECT_EQ(n, 0);
  EXPECT_NE(f.m.host->files.last_dos_error, 0);
  EXPECT_EQ(slot_at_end(f.m.host->files, 1), 0) << "a failed write leaves short_transfer alone";
  EXPECT_EQ(read_file("R.TXT"), "abc");
}

TEST(Slots, InvalidSlotsFailEveryOperation) {
  FileMachine f;
  write_file("A.TXT", "abc");
  ASSERT_EQ(open_slot(f, "A.TXT", 0), 1);
  ASSERT_EQ(open_slot(f, "A.TXT", 0), 2);
  slot_close(f.m, 2);
  // 0 is what a failed open returns, 101 is one past the last slot, 2 was open and is closed
  // again, and 0xFFFF is the largest value the type holds.
  for (std::uint16_t slot : {std::uint16_t{0}, std::uint16_t{101}, std::uint16_t{2}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(slot);
    FileTable& t = f.m.host->files;
    std::uint8_t buf[4];
    std::uint16_t n = 4;
    // file_error is cleared before each operation; otherwise the 1 left by the one before would
    // hide a call that failed to report.
    t.file_error = 0;
    slot_read(t, slot, buf, n);
    EXPECT_EQ(t.file_error, 1);
    EXPECT_EQ(n, 0);
    n = 4;
    t.file_error = 0;
    slot_write(t, slot, buf, n);
    EXPECT_EQ(t.file_error, 1);
    EXPECT_EQ(n, 0);
    // Unlike the counts, which drop to 0 on failure, a position must come back as it went in.
    std::uint32_t pos = 1234;
    t.file_error = 0;
    slot_seek(t, slot, pos, 0);
    EXPECT_EQ(t.file_error, 1);
    EXPECT_EQ(pos, 1234u);
    t.file_error = 0;
    slot_commit(t, slot);
    EXPECT_EQ(t.file_error, 1);
    t.file_error = 0;
    // The return value is ignored here: an invalid slot is told apart only by file_error.
    slot_at_end(t, slot);
    EXPECT_EQ(t.file_error, 1);
    t.file_error = 0;
    slot_close(f.m, slot);
    EXPECT_EQ(t.file_error, 1);
  }
  EXPECT_NE(slot_record(f.m.host->files, 1), nullptr) << "slot 1 is untouched";
}

TEST(Slots, ShortReadSetsShortTransferUntilAFullTransfer) {
  FileMachine f;
  write_file("S.TXT", "0123456789");
  ASSERT_EQ(open_slot(f, "S.TXT", 0), 1);
  FileTable& t = f.m.host->files;
  std::uint8_t buf[16];
  // From position 6 of 10 bytes a read of 10 can give only 4. That is a short transfer but no
  // error, so file_error stays 0 and slot_at_end turns to 1.
  std::uint32_t pos = 6;
  slot_seek(t, 1, pos, 0);
  std::uint16_t n = 10;
  slot_read(t, 1, buf, n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(t.file_error, 0);
  EXPECT_EQ(slot_at_end(t, 1), 1);
  pos = 0;
  slot_seek(t, 1, pos, 0);
  EXPECT_EQ(t.file_error, 0);
  EXPECT_EQ(slot_at_end(t, 1), 1) << "a seek leaves short_transfer";
  // Three bytes asked and three delivered make a full transfer, and this, not the seek before it,
  // clears the flag.
  n = 3;
  slot_read(t, 1, buf, n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "012");
  EXPECT_EQ(slot_at_end(t, 1), 0);
}

TEST(Slots, SeekMethodsWithSignedOffsets) {
  struct Case {
    std::uint32_t start;  // position before, by method 0
    // Methods 1 and 2 take this as a signed 32-bit number: 0xFFFFFFFE is -2, so from 5 it gives 3,
    // and 0xFFFFFFF5 is -11, which from the end of 10 bytes would fall at -1 and fails.
    std::uint32_t offset;
    // 0 counts from the start, 1 from the current position, 2 from the end; 3 is refused.
    std::uint8_t method;
    bool ok;
    std::uint32_t result;
  } cases[] = {
      {0, 7, 0, true, 7},
      {0, 100, 0, true, 100},  // beyond the end is allowed
      {5, 3, 1, true, 8},
      {5, 0xFFFFFFFE, 1, true, 3},  // -2
      {5, 0xFFFFFFF0, 1, false, 0},  // before the start
      {0, 0, 2, true, 10},
      {0, 0xFFFFFFFD, 2, true, 7},  // -3 from the end
      {0, 0xFFFFFFF5, 2, false, 0},
      {0, 0, 3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << int(c.method) << " offset " << c.offset);
    FileMachine f;
    write_file("S.TXT", "0123456789");
    ASSERT_EQ(open_slot(f, "S.TXT", 0), 1);
    FileTable& t = f.m.host->files;
    // The first seek only sets the starting point, which matters to method 1; pos is then loaded
    // again, since it carries the offset in and the absolute position out.
    std::uint32_t pos = c.start;
    slot_seek(t, 1, pos, 0);
    pos = c.offset;
    slot_seek(t, 1, pos, c.method);
    EXPECT_EQ(t.file_error, c.ok ? 0 : 1);
    EXPECT_EQ(pos, c.ok ? c.result : c.offset) << "a failed seek leaves the caller's position";
    // After a failure the record holds the raw offset: with start 5 and offset 0xFFFFFFF0 it reads
    // 0xFFFFFFF0, not 5.
    EXPECT_EQ(slot_record(t, 1)->position, c.ok ? c.result : c.offset) << "the record keeps the request";
    if (!c.ok) {
      EXPECT_NE(t.last_dos_error, 0);
    }
  }
}

TEST(Slots, NamesAreTrimmedAndCreatedAsSpelled) {
  FileMachine f;
  write_file("NAME.TXT", "x");
  EXPECT_EQ(open_slot(f, "  NAME.TXT  ", 0), 1);
  EXPECT_EQ(f.m.host->files.file_error, 0);
  EXPECT_EQ(open_slot(f, " MiXed.Dat ", 1), 2);
  EXPECT_TRUE(fs::exists("MiXed.Dat"));
  // The explicit length 10 keeps the zero byte and the X. Without it the string would end at
  // NAME.TXT, which exists, and the open would succeed.
  EXPECT_EQ(open_slot(f, std::string("NAME.TXT\0X", 10), 0), 0) << "a zero byte fails like a missing file";
  EXPECT_EQ(f.m.host->files.last_dos_error, 2);
  EXPECT_EQ(open_slot(f, "", 0), 0);
  // Mode 1 creates a file but not the directories on the way to it.
  EXPECT_EQ(open_slot(f, "NODIR\\X.TXT", 1), 0);
  EXPECT_NE(f.m.host->files.last_dos_error, 0);
  fs::create_directory("SUB");
  EXPECT_EQ(open_slot(f, "SUB", 0), 0) << "a directory is no file";
  EXPECT_EQ(f.m.host->files.last_dos_error, 5);
  write_file("SUB/IN.TXT", "y");
  // The slot is 3 because the failed opens in between used up no slot.
  EXPECT_EQ(open_slot(f, "SUB\\IN.TXT", 0), 3) << "backslash separates";
}

TEST(Slots, CommitWritesThrough) {
  FileMachine f;
  ASSERT_EQ(open_slot(f, "C.TXT", 1), 1);
  std::uint16_t n = 3;
  slot_write(f.m.host->files, 1, reinterpret_cast<const std::uint8_t*>("abc"), n);
  // The slot stays open while the file is read back, so the bytes are visible after the commit
  // without the help of a close.
  slot_commit(f.m.host->files, 1);
  EXPECT_EQ(f.m.host->files.file_error, 0);
  EXPECT_EQ(read_file("C.TXT"), "abc");
}

TEST(Slots, DeleteAndRename) {
  struct Case {
    const char* what;
    const char* old_name;
    const char* new_name;
    bool ok;
    const char* old_after;  // contents of OLD.TXT afterwards; null: gone
    const char* new_after;  // contents of NEW.TXT afterwards; null: missing
  } cases[] = {
      {"rename", "OLD.TXT", "NEW.TXT", true, nullptr, "old"},
      {"rename with blanks", " OLD.TXT ", "  NEW.TXT", true, nullptr, "old"},
      {"rename onto an existing name", "OLD.TXT", "TAKEN.TXT", false, "old", nullptr},
      {"rename of a missing file", "GONE.TXT", "NEW.TXT", false, "old", nullptr},
      {"rename into a missing directory", "OLD.TXT", "NODIR\\NEW.TXT", false, "old", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileMachine f;
    write_file("OLD.TXT", "old");
    write_file("TAKEN.TXT", "taken");
    // A planted value again: a failed rename is reported by file_error only.
    f.m.host->files.last_dos_error = 55;
    path_rename(f.m.host->files, c.old_name, c.new_name);
    EXPECT_EQ(f.m.host->files.file_error, c.ok ? 0 : 1);
    EXPECT_EQ(f.m.host->files.last_dos_error, 55) << "rename leaves last_dos_error";
    if (c.old_after) {
      EXPECT_EQ(read_file("OLD.TXT"), c.old_after);
    } else {
      EXPECT_FALSE(fs::exists("OLD.TXT"));
    }
    if (c.new_after) {
      EXPECT_EQ(read_file("NEW.TXT"), c.new_after);
    } else {
      EXPECT_FALSE(fs::exists("NEW.TXT"));
    }
    // The host's own rename would replace an existing target, so the refusal has to be made before
    // it; TAKEN.TXT must keep its contents in every case.
    EXPECT_EQ(read_file("TAKEN.TXT"), "taken");
  }
  FileMachine f;
  write_file("DEL.TXT", "x");
  fs::create_directory("DIR");
  path_delete(f.m.host->files, " DEL.TXT ");
  EXPECT_EQ(f.m.host->files.file_error, 0);
  EXPECT_FALSE(fs::exists("DEL.TXT"));
  // The file is gone by now, and deleting a missing name is an error, not a silent success.
  path_delete(f.m.host->files, "DEL.TXT");
  EXPECT_EQ(f.m.host->files.file_error, 1);
  path_delete(f.m.host->files, "DIR");
  EXPECT_EQ(f.m.host->files.file_error, 1) << "delete takes files only";
  EXPECT_TRUE(fs::is_directory("DIR"));
}

TEST(Slots, FailedCloseStillEmptiesTheSlot) {
  FileMachine f;
  write_file("A.TXT", "a");
  ASSERT_EQ(open_slot(f, "A.TXT", 0), 1);
  ::close(slot_record(f.m.host->files, 1)->handle);  // the handle goes bad behind the table's back
  // The close error is reported, yet the record is freed as well; a record kept here would hold
  // its slot and its heap bytes with a dead handle.
  slot_close(f.m, 1);
  EXPECT_EQ(f.m.host->files.file_error, 1);
  EXPECT_EQ(slot_record(f.m.host->files, 1), nullptr);
  EXPECT_EQ(f.m.heap_used, 0u);
}


TEST(Slots, UpperCasedNamesFindHostFilesOfAnyCase) {
  struct Case {
    const char* host;  // the file as the host spells it
    const char* dos;   // the name the kernel gives
    std::uint16_t mode;
  } cases[] = {
      {"lower.txt", "LOWER.TXT", 0},
      {"sub/Mixed.Txt", "SUB\\MIXED.TXT", 0},
      {"sub/deep.txt", "C:\\SUB\\DEEP.TXT", 0},  // drive C: is the current directory here
      {"sub/rw.txt", "sub/RW.TXT", 2},
      {"repl.txt", "REPL.TXT", 1},  // replacing reuses the existing host file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    FileMachine f;
    ::unsetenv("QUILLON_DRIVE_C");
    // The directory is made in every case, even for the names outside it, so the count below is 2
    // throughout: sub and the one file.
    fs::create_directory("sub");
    write_file(c.host, "data");
    ASSERT_EQ(slot_open(f.m, c.dos, c.mode), 1);
    std::uint16_t n = 1;
    // In the mode 0 cases this write is refused, which is not checked; the entry count is what
    // matters here.
    slot_write(f.m.host->files, 1, reinterpret_cast<const std::uint8_t*>("!"), n);
    slot_close(f.m, 1);
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::recursive_directory_iterator(".")) ++entries;
    EXPECT_EQ(entries, 2) << "no second file of another case";
  }
  FileMachine f;
  write_file("taken.txt", "t");
  write_file("OLD.TXT", "o");
  // The names differ in case only, so a test for the exact spelling would miss the clash and leave
  // both files side by side.
  path_rename(f.m.host->files, "OLD.TXT", "TAKEN.TXT");
  EXPECT_EQ(f.m.host->files.file_error, 1) << "TAKEN.TXT is taken.txt";
  EXPECT_EQ(read_file("taken.txt"), "t");
}


TEST(Slots, HostOutOfHandlesIsTooManyOpenFiles) {
  FileMachine f;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // dup returns the lowest free descriptor, which shows where the next opens will start.
  const int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  // Room for three more descriptors, fewer than the table's 100 slots.
  rlimit low = old;
  // The limit is one above the highest descriptor allowed, so probe, probe + 1 and probe + 2
  // remain: H0 to H2 open and H3 is refused.
  low.rlim_cur = static_cast<rlim_t>(probe + 3);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::uint16_t last = 0;
  for (int i = 0; i < 10; ++i) {
    last = slot_open(f.m, "H" + std::to_string(i), 1);
    if (last == 0) break;
  }
  // The limit holds for the whole process, so it is put back right after the code is saved;
  // otherwise later tests would run short of descriptors too.
  const std::uint16_t error = f.m.host->files.last_dos_error;
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(f.m.host->files.file_error, 1);
  EXPECT_EQ(error, 4);
  EXPECT_EQ(slot_record(f.m.host->files, 4), nullptr) << "the refused open leaves its slot empty";
  EXPECT_EQ(f.m.heap_used, 3 * sizeof(FileSlot));
}

}  // namespace
