// User names of uids, looked up once each: a process's owner is read from
// the user database only the first time its uid is met.
#pragma once

#include "platform/system.h"

#include <cstdint>
#include <string_view>

namespace platform::host {

class OwnerNames {
public:
    // The user name of uid (the decimal uid when it has none), at most
    // ShortText::CAPACITY bytes.
    const ShortText &of(uint32_t uid);

private:
    static constexpr int CAPACITY = 64;
    struct Entry {
        uint32_t uid;
        ShortText name;
    };
    Entry entries_[CAPACITY];
    int used_ = 0;
    int nextVictim_ = 0;  // a full table replaces its entries in turn
};

// The owner's name that OwnerNames gives the processes of user: a user
// name, or a uid in decimal; false for a name the user database does not
// know.
bool ownerNameOfUser(std::string_view user, ShortText &owner);

}  // namespace platform::host
