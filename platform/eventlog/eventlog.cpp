#include "platform/eventlog/eventlog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/env/env.h"
#include "platform/env/names.h"
#include "platform/text/utf.h"

namespace plat {
namespace {

// A record is one line: control characters inside a field become blanks.
std::string field(std::u16string_view text) {
    std::string out = utf16ToUtf8(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

void appendToFile(const std::string& path, const std::string& line) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write per record, so records of concurrent writers do not interleave.
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
}

int syslogPriority(EventType type) {
    switch (type) {
    case EventType::Error: return LOG_ERR;
    case EventType::Warning: return LOG_WARNING;
    case EventType::Information: return LOG_INFO;
    }
    return LOG_ERR;
}

void sendToSyslog(EventType type, const std::string& source, const std::string& text) {
    // openlog keeps the ident pointer until closelog; the lock keeps another
    // record from changing it in between.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    ::openlog(source.c_str(), LOG_PID, LOG_USER);
    ::syslog(syslogPriority(type) | LOG_USER, "%s", text.c_str());
    ::closelog();
}

} // namespace

const char* eventTypeName(EventType type) noexcept {
    switch (type) {
    case EventType::Error: return "ERROR";
    case EventType::Warning: return "WARNING";
    case EventType::Information: return "INFORMATION";
    }
    return "ERROR";
}

void reportEvent(EventType type, std::u16string_view source, std::u16string_view text) noexcept {
    try {
        const std::string src = field(source);
        const std::string body = field(text);
        auto path = getEnvUtf8(envname::eventLog);
        if (path && !path->empty()) {
            appendToFile(*path, std::string(eventTypeName(type)) + "\t" + src + "\t" + body + "\n");
        } else {
            sendToSyslog(type, src, body);
        }
    } catch (...) {
        // Reporting must never disturb the caller.
    }
}

} // namespace plat
