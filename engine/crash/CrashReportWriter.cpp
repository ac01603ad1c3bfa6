/*
 * Builds a crash report from memory filled ahead of time. Normal code fills two stores: Publish
 * copies the header and folder into the inactive one of two slots and then switches g_active to
 * it, and KeepLine puts log lines into a ring of fixed-size entries. WriteReport reads both stores
 * through atomics without taking a mutex, because the thread it interrupted may be holding one. It
 * formats the time and path on its own stack and sends each part of the report straight to the
 * file descriptor. The two mutexes only keep writers apart, so a new reader on the crash path must
 * rely on the atomics instead.
 */
#include "engine/crash/CrashReportWriter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace Engine {
namespace {

// Room that Publish keeps free behind the folder: a folder may have at most 2048 - 64 = 1984
// bytes, so the name appended in WriteReport is not cut.
constexpr std::size_t kFileNameBytes = 64;  // "/crash_yyyymmdd_hhmmss_<pid>.txt"
constexpr std::int64_t kSecondsPerDay = 86400;

// Two copies so that a report written while the ids change reads a whole one.
struct Published {
    char header[CrashReportWriter::kHeaderBytes];
    std::size_t headerLength;
    char folder[CrashReportWriter::kFolderBytes];
    std::size_t folderLength;
};
Published g_published[2];
// Index of the slot a report reads, or -1 while nothing is published.
std::atomic<int> g_active{-1};
std::mutex g_publishMutex;

// A kept line is readable once its length is stored; the handler never takes the mutex.
struct KeptLine {
    // Zero marks an entry with nothing to read: unused, cleared, empty or just being rewritten.
    std::atomic<std::uint32_t> length{0};
    char text[CrashReportWriter::kKeptLineBytes];
};
KeptLine g_kept[CrashReportWriter::kKeptLineCount];
// Lines kept since the last clear, not the number still held. It is not wrapped; the slot is this
// count modulo kKeptLineCount.
std::atomic<std::uint64_t> g_keptTotal{0};
std::mutex g_keptMutex;

// An atomic that is not lock-free may hide a lock, and a handler that interrupted its holder would
// wait forever.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free,
              "the crash handler reads these atomics");

// A fixed buffer that silently drops what does not fit; no allocation, no locale.
class FixedText {
public:
    FixedText(char* data, std::size_t capacity) noexcept : data_(data), capacity_(capacity) {}

    void Append(std::string_view text) noexcept {
        // length_ does not pass capacity_, so this subtraction cannot wrap; once the buffer is
        // full, room is 0 and nothing is copied.
        const std::size_t room = capacity_ - length_;
        const std::size_t count = std::min(room, text.size());
        std::memcpy(data_ + length_, text.data(), count);
        length_ += count;
    }

    void AppendNumber(std::uint64_t value, int minDigits = 1) noexcept {
        // Enough for the largest 64-bit value, which has 20 decimal digits.
        char digits[20];
        int count = 0;
        // Digits come out lowest first and are copied back in reverse. With value 7 and minDigits
        // 2 the array holds '7', '0' and the text gains "07". The loop runs at least once, so 0
        // still gives a digit.
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count < minDigits && count < 20) digits[count++] = '0';
        while (count > 0 && length_ < capacity_) data_[length_++] = digits[--count];
    }

    std::string_view View() const noexcept { return {data_, length_}; }
    std::size_t Length() const noexcept { return length_; }

private:
    char* data_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// Days-to-date by integer arithmetic only (gmtime is not async-signal-safe).
CivilTime ToCivil(std::int64_t secondsSinceEpoch) noexcept {
    // Times before 1970 become 1970-01-01 00:00:00, which keeps the divisions below free of
    // negative operands.
    const std::int64_t seconds = std::max<std::int64_t>(secondsSinceEpoch, 0);
    const std::int64_t days = seconds / kSecondsPerDay;
    const std::int64_t secondOfDay = seconds % kSecondsPerDay;
    // Counts days from 1 March of year 0, so the leap day falls at the end of a counted year. For
    // day 0 of 1970, z is 719468, era is 4 and dayOfEra is 135080.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365. In the 1970 example this is (135080 - 92 + 3
    // - 0) / 365 = 369, and dayOfYear below becomes 306.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Five months in a row from March have 153 days, so this maps a day to a month counted from
    // March as 0. Day 306 gives 1532 / 153 = 10, which the next lines turn into day 1 of month 1.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February belong to the counted year that began the March before, hence the extra
    // one: 369 + 1600 + 1 = 1970.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year,
            month,
            day,
            static_cast<unsigned>(secondOfDay / 3600),
            static_cast<unsigned>(secondOfDay / 60 % 60),
            static_cast<unsigned>(secondOfDay % 60)};
}

// Repeats until the text is out, since write may take only part of it. An interrupted call is
// tried again; on another error the rest of this text is dropped and the caller is not told.
void WriteAll(int fd, std::string_view text) noexcept {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Fixed widths make the names sort by time within a process: 5 March 2024, 07:08:09 in process 42
// gives "/crash_20240305_070809_42.txt".
void AppendFileName(FixedText& path, const CivilTime& time) noexcept {
    path.Append("/crash_");
    path.AppendNumber(static_cast<std::uint64_t>(time.year), 4);
    path.AppendNumber(time.month, 2);
    path.AppendNumber(time.day, 2);
    path.Append("_");
    path.AppendNumber(time.hour, 2);
    path.AppendNumber(time.minute, 2);
    path.AppendNumber(time.second, 2);
    path.Append("_");
    path.AppendNumber(static_cast<std::uint64_t>(::getpid()));
    path.Append(".txt");
}

void WriteTimeLine(int fd, const CivilTime& time) noexcept {
    char buffer[64];
    FixedText line(buffer, sizeof buffer);
    line.Append("time: ");
    line.AppendNumber(static_cast<std::uint64_t>(time.year), 4);
    line.Append("-");
    line.AppendNumber(time.month, 2);
    line.Append("-");
    line.AppendNumber(time.day, 2);
    line.Append(" ");
    line.AppendNumber(time.hour, 2);
    line.Append(":");
    line.AppendNumber(time.minute, 2);
    line.Append(":");
    line.AppendNumber(time.second, 2);
    line.Append(" UTC\n");
    WriteAll(fd, line.View());
}

void WriteKeptLines(int fd) noexcept {
    const std::uint64_t total = g_keptTotal.load(std::memory_order_acquire);
    // Oldest line still in the ring. With 23 lines kept this is 3, so indices 3 to 22 are read
    // from slots 3 to 19 and then 0 to 2.
    const std::uint64_t first = total > CrashReportWriter::kKeptLineCount ? total - CrashReportWriter::kKeptLineCount : 0;
    for (std::uint64_t index = first; index < total; ++index) {
        const KeptLine& kept = g_kept[index % CrashReportWriter::kKeptLineCount];
        const std::uint32_t length = kept.length.load(std::memory_order_acquire);
        // Such an entry is left out entirely, without a blank line in its place.
        if (length == 0) continue;
        WriteAll(fd, {kept.text, length});
        WriteAll(fd, "\n");
    }
}

void WriteBacktrace(int fd) noexcept {
    void* frames[CrashReportWriter::kMaxFrames];
    // The frames go into a stack array, and backtrace_symbols_fd writes the names directly to the
    // file, whereas backtrace_symbols would return allocated memory.
    const int count = ::backtrace(frames, CrashReportWriter::kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
}

// Control characters would let a line forge report lines of its own.
std::size_t CopyClean(std::string_view line, char* out, std::size_t capacity) {
    // If the cut at 512 would fall inside a character occupying bytes 511 to 513, line[512] is a
    // continuation byte, so the length steps back to 511 and the whole character is dropped.
    std::size_t length = std::min(line.size(), capacity);
    // Never cut a UTF-8 sequence in half.
    if (length < line.size()) {
        while (length > 0 && (static_cast<unsigned char>(line[length]) & 0xC0) == 0x80) --length;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text survives.
        out[i] = (c < 0x20 || c == 0x7F) ? ' ' : line[i];
    }
    return length;
}

// The caller holds g_keptMutex. The length goes to zero before the text changes and is set again
// afterwards, so a report that loads the length in between skips the entry.
void StoreKept(KeptLine& kept, std::string_view line) {
    kept.length.store(0, std::memory_order_release);
    const std::size_t length = CopyClean(line, kept.text, CrashReportWriter::kKeptLineBytes);
    kept.length.store(static_cast<std::uint32_t>(length), std::memory_order_release);
}

}  // namespace

bool CrashReportWriter::Publish(std::string_view header, std::string_view folder) {
    // Checked before anything is touched, so a refusal leaves the current slot in use.
    if (header.size() > kHeaderBytes || folder.size() + kFileNameBytes > kFolderBytes) return false;
    std::lock_guard lock(g_publishMutex);
    // Picks the slot not in use: -1 and 1 lead to 0, and 0 leads to 1. A relaxed load is enough
    // because g_active is only stored under this mutex.
    const int next = g_active.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    Published& target = g_published[next];
    std::memcpy(target.header, header.data(), header.size());
    target.headerLength = header.size();
    std::memcpy(target.folder, folder.data(), folder.size());
    target.folderLength = folder.size();
    // Must come after the copies: the release store pairs with the acquire load in WriteReport,
    // which makes the filled slot visible along with its index.
    g_active.store(next, std::memory_order_release);
    return true;
}

void CrashReportWriter::Unpublish() {
    std::lock_guard lock(g_publishMutex);
    g_active.store(-1, std::memory_order_release);
}

bool CrashReportWriter::IsPublished() { return g_active.load(std::memory_order_acquire) >= 0; }

void CrashReportWriter::KeepLine(std::string_view line) {
    std::lock_guard lock(g_keptMutex);
    const std::uint64_t index = g_keptTotal.load(std::memory_order_relaxed);
    StoreKept(g_kept[index % kKeptLineCount], line);
    // Raised only once the text is stored. While the 21st line is written into slot 0 the total is
    // still 20, so a report counts that slot as the oldest line and skips it while its length is
    // zero.
    g_keptTotal.store(index + 1, std::memory_order_release);
}

void CrashReportWriter::ScrubKeptLines(std::string_view secret, std::string_view mask) {
    // An empty secret is found at every position, so the replacement loop would not end.
    if (secret.empty()) return;
    std::lock_guard lock(g_keptMutex);
    for (KeptLine& kept : g_kept) {
        std::string text(kept.text, kept.length.load(std::memory_order_acquire));
        bool changed = false;
        // The search resumes behind the inserted mask, so a mask that contains the secret is not
        // replaced again.
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size())) {
            text.replace(at, secret.size(), mask);
            changed = true;
        }
        // Entries without a match are not rewritten and stay readable throughout. Text that a
        // longer mask pushed past the entry size is cut again in StoreKept.
        if (changed) StoreKept(kept, text);
    }
}

void CrashReportWriter::ClearKeptLines() {
    std::lock_guard lock(g_keptMutex);
    for (KeptLine& kept : g_kept) kept.length.store(0, std::memory_order_release);
    g_keptTotal.store(0, std::memory_order_release);
}

void CrashReportWriter::PrepareBacktrace() {
    // The frames are thrown away; only the call itself matters.
    void* frames[2];
    ::backtrace(frames, 2);
}

bool CrashReportWriter::WriteReport(std::string_view reason) noexcept {
    // Loaded once, so the header and the folder come from the same slot even if Publish switches
    // meanwhile.
    const int active = g_active.load(std::memory_order_acquire);
    if (active < 0) return false;
    const Published& published = g_published[active];

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime time = ToCivil(now.tv_sec);

    // The extra byte lies outside the capacity given to FixedText and is kept for the terminator
    // that open needs.
    char pathBuffer[kFolderBytes + 1];
    FixedText path(pathBuffer, kFolderBytes);
    path.Append({published.folder, published.folderLength});
    AppendFileName(path, time);
    pathBuffer[path.Length()] = '\0';

    // O_EXCL makes a second report of the same process within one second fail rather than
    // overwrite the first. Mode 0600 lets only the owner read the file.
    const int fd = ::open(pathBuffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    WriteAll(fd, "crash report\n");
    WriteTimeLine(fd, time);
    // The header is written as it is, so it must end with a newline or the reason would continue
    // its last line.
    WriteAll(fd, {published.header, published.headerLength});
    WriteAll(fd, "reason: ");
    WriteAll(fd, reason.substr(0, kReasonBytes));
    WriteAll(fd, "\nrecent lines:\n");
    WriteKeptLines(fd);
    WriteAll(fd, "backtrace:\n");
    WriteBacktrace(fd);
    ::close(fd);

    WriteAll(STDERR_FILENO, "crash report written to ");
    WriteAll(STDERR_FILENO, path.View());
    WriteAll(STDERR_FILENO, "\n");
    return true;
}

}  // namespace Engine
