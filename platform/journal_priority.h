#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

// Log lines for the systemd journal. A service's stderr that systemd connects to the journal is
// named by the environment variable JOURNAL_STREAM as "<device>:<inode>" (decimal) of that
// stream; a line written there may begin with the priority in angle brackets ("<3>" error,
// "<4>" warning, "<6>" info, as sd-daemon(3) has them), which the journal takes as the line's
// priority instead of printing it. Written anywhere else, lines stay plain.
namespace platform {

enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// Whether journalStream, the value of JOURNAL_STREAM, names the file of this device and inode.
// A missing (null), empty or malformed value names nothing.
bool journalStreamNames(const char* journalStream, std::uint64_t device, std::uint64_t inode);

// Whether the open file descriptor fd is the journal's stream of this process: JOURNAL_STREAM
// names the file that fd refers to.
bool isJournalStream(int fd);

// text with the priority's prefix at the start of each of its lines, so that a line break in a
// message does not leave the rest at the journal's default priority.
QString withJournalPriority(LogPriority priority, const QString& text);

// text as it is to be written to this process's stderr: with the priority's prefixes where
// stderr is the journal, as it is.
QString forStandardError(LogPriority priority, const QString& text);

} // namespace platform
