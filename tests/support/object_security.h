#pragma once
// A kernel object's security as the system reports it (GetSecurityInfo), in a form tests compare
// at a glance: each ACE of the DACL and of the label, with its SID as text ("S-1-16-8192").
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace orva::test {

struct ace_view {
    BYTE type; // ACCESS_ALLOWED_ACE_TYPE, SYSTEM_MANDATORY_LABEL_ACE_TYPE, ...
    DWORD mask;
    std::string sid;
    bool operator==(const ace_view& o) const { return type == o.type && mask == o.mask && sid == o.sid; }
};
std::ostream& operator<<(std::ostream& out, const ace_view& ace);

struct object_security {
    bool read = false; // false: GetSecurityInfo failed, `failure` says why
    DWORD failure = 0;
    bool has_dacl = false; // a missing DACL grants everyone everything
    std::vector<ace_view> dacl;
    std::vector<ace_view> label;
};

// Needs a handle with READ_CONTROL.
object_security security_of(HANDLE object);

// This process's token user, as text.
std::string token_user_text();

// "S-1-16-<rid>", the integrity label SID of a level.
std::string label_text(DWORD rid);

// Security that grants no one anything: an object made with it stands for one made by a process
// that lets this one in nowhere (another user's, or an elevated one's default security).
class nothing_granted {
public:
    nothing_granted();
    nothing_granted(const nothing_granted&) = delete;
    nothing_granted& operator=(const nothing_granted&) = delete;
    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

private:
    ACL empty_{};
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

} // namespace orva::test
