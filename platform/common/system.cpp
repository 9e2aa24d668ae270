/*
 * Owns the one installed backend; activeSystem dereferences it unchecked, so installSystem must
 * come first.
 */
#include "platform/system.h"

#include "platform/common/table_space.h"

#include <cstring>
#include <utility>

namespace platform {

namespace {
std::unique_ptr<System> installed;
}

System &activeSystem() { return *installed; }

bool systemInstalled() { return installed != nullptr; }

void installSystem(std::unique_ptr<System> system) {
    // Files are closed before the assignment destroys the backend they were opened under; the
    // capacity worked out for it goes last.
    closeAllFiles();
    installed = std::move(system);
    forgetCapacity();
}

void ShortText::assign(std::string_view text) {
    length = static_cast<int16_t>(text.size() < CAPACITY ? text.size() : CAPACITY);
    std::memcpy(bytes, text.data(), static_cast<size_t>(length));
}

}  // namespace platform
