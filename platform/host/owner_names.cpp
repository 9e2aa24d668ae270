/*
 * Turns uids into owner names through the user database, with the decimal uid as the fallback. The
 * table keeps fallbacks too, so a nameless uid is not looked up again while its entry stays. A
 * user given as text is resolved to a uid first and then named by the same lookup, bypassing the
 * table.
 */
#include "platform/host/owner_names.h"

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <pwd.h>

namespace platform::host {

namespace {

void lookUp(uint32_t uid, ShortText &name) {
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        name.assign(found->pw_name);
        return;
    }
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, uid).ptr;
    name.assign(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// uid in decimal: digits only, within 32 bits.
bool uidOf(std::string_view text, uint32_t &uid) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() &&
           text.front() != '-' && text.front() != '+';
}

}  // namespace

bool ownerNameOfUser(std::string_view user, ShortText &owner) {
    const std::string name(user);
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    uint32_t uid = 0;
    // A NUL inside would cut c_str() short and match another user's name.
    if (name.find('\0') == std::string::npos &&
        ::getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        uid = found->pw_uid;
    else if (!uidOf(user, uid))
        return false;
    // Two names may share a uid; naming it from the uid gives the spelling that of() gives.
    lookUp(uid, owner);
    return true;
}

// The reference points into the table, so a later call that replaces the entry changes its text.
const ShortText &OwnerNames::of(uint32_t uid) {
    for (int i = 0; i < used_; ++i)
        if (entries_[i].uid == uid) return entries_[i].name;
    int slot = used_;
    if (used_ < CAPACITY) {
        ++used_;
    } else {
        // The 65th distinct uid takes slot 0, the 66th slot 1.
        slot = nextVictim_;
        nextVictim_ = (nextVictim_ + 1) % CAPACITY;
    }
    entries_[slot].uid = uid;
    lookUp(uid, entries_[slot].name);
    return entries_[slot].name;
}

}  // namespace platform::host
