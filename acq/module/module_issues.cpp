/*
 * Keeps a process-wide list of module issues behind one mutex. Recording logs the issue first,
 * then appends it under the lock. Reading copies the whole list under that lock.
 * cfLastModuleIssues counts the board list before copying, so issues from module loading are
 * already recorded.
 */
#include "acq/module/module_issues.h"

#include <cstdio>
#include <mutex>

#include "acq/board/board_list.h"
#include "platform/eventlog/eventlog.h"
#include "platform/text/utf.h"

namespace {

struct IssueList {
    std::mutex mutex;
    std::vector<ccModuleIssue> issues;
};
IssueList& issueList() {
    static auto* list = new IssueList; // recorded into during exit too
    return *list;
}

// Small statuses in decimal, others (bit patterns such as 0x80000061) in hex.
std::u16string statusText(int32_t status) {
    char buffer[32];
    // For example, -1 prints as "-1", while 0x80000061 falls below -65535 as an int32 and prints
    // as "0x80000061".
    if (status > -65536 && status < 65536) std::snprintf(buffer, sizeof buffer, "%d", status);
    else std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(status));
    return plat::utf8ToUtf16(buffer);
}

} // namespace

std::u16string ccModuleIssue::describe() const {
    std::u16string out = u"Module ";
    out.append(path).append(u": ").append(step).append(u" failed");
    if (status != 0) out.append(u" (status ").append(statusText(status)).append(u")");
    out.append(u": ").append(text);
    return out;
}

void cfRecordModuleIssue(ccModuleIssue issue) {
    plat::reportError(u"Vexora", issue.describe());
    IssueList& list = issueList();
    std::lock_guard lock(list.mutex);
    list.issues.push_back(std::move(issue));
}

std::vector<ccModuleIssue> cfRecordedModuleIssues() {
    IssueList& list = issueList();
    std::lock_guard lock(list.mutex);
    // Returns a copy, so callers can read it after the lock is released.
    return list.issues;
}

std::vector<ccModuleIssue> cfLastModuleIssues() {
    // The count itself is discarded; the call is made only for its side effect.
    cc_BoardList::count();
    return cfRecordedModuleIssues();
}
