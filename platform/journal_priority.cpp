/*
 * Decides whether stderr leads to the systemd journal and, if so, marks each line with its
 * priority. forStandardError ties the steps together: the descriptor's device and inode are
 * compared with JOURNAL_STREAM, and the text is prefixed only on a match. A failed lookup or parse
 * counts as no match, so the text stays plain.
 */
#include "platform/journal_priority.h"

#include <charconv>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A decimal number that fills the whole of text, no sign, no blanks.
bool parseDecimal(std::string_view text, std::uint64_t& value) {
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The end check rejects trailing characters as in "12x"; a number too large for 64 bits sets
    // error.
    return error == std::errc() && stop == end;
}

} // namespace

bool journalStreamNames(const char* journalStream, std::uint64_t device, std::uint64_t inode) {
    if (journalStream == nullptr)
        return false;
    const std::string_view value(journalStream);
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::uint64_t namedDevice = 0;
    std::uint64_t namedInode = 0;
    return parseDecimal(value.substr(0, colon), namedDevice) &&
           parseDecimal(value.substr(colon + 1), namedInode) && namedDevice == device &&
           namedInode == inode;
}

bool isJournalStream(int fd) {
    const char* journalStream = std::getenv("JOURNAL_STREAM");
    if (journalStream == nullptr)
        return false;
    // The variable is inherited by child processes and survives a redirection, so its presence
    // alone proves nothing; the file behind fd must match.
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return false;
    return journalStreamNames(journalStream, static_cast<std::uint64_t>(status.st_dev),
                              static_cast<std::uint64_t>(status.st_ino));
}

QString withJournalPriority(LogPriority priority, const QString& text) {
    const QString prefix = QStringLiteral("<%1>").arg(static_cast<int>(priority));
    QString result = prefix;
    for (qsizetype i = 0; i < text.size(); ++i) {
        result += text[i];
        // A final line break starts no new line: "a\nb\n" as a warning becomes "<4>a\n<4>b\n",
        // with no stray prefix at the end.
        if (text[i] == u'\n' && i + 1 < text.size())
            result += prefix;
    }
    return result;
}

QString forStandardError(LogPriority priority, const QString& text) {
    return isJournalStream(STDERR_FILENO) ? withJournalPriority(priority, text) : text;
}

} // namespace platform
