// Heap sort of equal-sized elements, in place, moving whole elements only.
//
// One algorithm serves both forms of the call: it sees only positions, and
// a Slots type says how two positions are compared and swapped. Without a
// work array the elements themselves are swapped; with one, the pointers
// are sorted and the elements then put into place once, cycle by cycle, so
// that a large element moves at most once per position.
#include "platform/procedures.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Elements are a whole number of 16-bit words; they are swapped eight bytes
// at a time while they last, then a word at a time.
template <typename Unit>
void swapUnits(char *&first, char *&second, size_t &size) {
    for (; size >= sizeof(Unit); size -= sizeof(Unit)) {
        Unit a, b;
        std::memcpy(&a, first, sizeof a);
        std::memcpy(&b, second, sizeof b);
        std::memcpy(first, &b, sizeof b);
        std::memcpy(second, &a, sizeof a);
        first += sizeof(Unit);
        second += sizeof(Unit);
    }
}

void swapBytes(char *first, char *second, size_t size) {
    swapUnits<uint64_t>(first, second, size);
    swapUnits<uint16_t>(first, second, size);
}

struct ElementSlots {
    char *base;
    size_t size;
    SortCompare compare;

    char *at(size_t position) const { return base + position * size; }
    bool before(size_t a, size_t b) const { return compare(at(a), at(b)) == -1; }
    void swap(size_t a, size_t b) const { swapBytes(at(a), at(b), size); }
};

struct PointerSlots {
    void **pointers;
    SortCompare compare;

    bool before(size_t a, size_t b) const { return compare(pointers[a], pointers[b]) == -1; }
    void swap(size_t a, size_t b) const { std::swap(pointers[a], pointers[b]); }
};

// Lets the element at root sink below every child that must come after it.
// The heap holds positions root .. end - 1, the one that sorts last on top.
template <typename Slots>
void siftDown(const Slots &slots, size_t root, size_t end) {
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= end) return;
        if (child + 1 < end && slots.before(child, child + 1)) ++child;
        if (!slots.before(root, child)) return;
        slots.swap(root, child);
        root = child;
    }
}

// The same as siftDown(slots, 0, end), with half the comparisons: the
// element put on top comes from the bottom and mostly sinks back near it,
// so the path of the larger children is followed to a leaf first (one
// comparison a level), then climbed back to where the element belongs, and
// the path's elements above that move up one level each. The heap it leaves
// is siftDown's, element for element, equal ones too.
template <typename Slots>
void siftTopBottomUp(const Slots &slots, size_t end) {
    size_t at = 0;
    for (size_t child; (child = 2 * at + 1) < end; at = child)
        if (child + 1 < end && slots.before(child, child + 1)) ++child;
    while (at > 0 && !slots.before(0, at)) at = (at - 1) / 2;
    if (at == 0) return;
    // The path from the top to at: the ancestors of at are (at + 1) >> k, less 1.
    int depth = 0;
    while (((at + 1) >> (depth + 1)) != 0) ++depth;
    for (int k = depth; k-- > 0;) {
        const size_t node = ((at + 1) >> k) - 1;
        slots.swap((node - 1) / 2, node);
    }
}

template <typename Slots>
void heapSort(const Slots &slots, size_t count) {
    for (size_t root = count / 2; root-- > 0;) siftDown(slots, root, count);
    for (size_t end = count; end-- > 1;) {
        slots.swap(0, end);
        siftTopBottomUp(slots, end);
    }
}

// After the pointer sort, pointers[k] names the element that belongs at k.
// Each cycle of that permutation is closed by swapping whole elements along
// it; a pointer that has been served is set to its own position, which also
// marks the cycle done.
void placeElements(const ElementSlots &elements, void **pointers, size_t count) {
    auto sourceOf = [&](size_t k) {
        return static_cast<size_t>(static_cast<char *>(pointers[k]) - elements.base) /
               elements.size;
    };
    for (size_t start = 0; start < count; ++start) {
        size_t k = start;
        while (sourceOf(k) != start) {
            const size_t source = sourceOf(k);
            elements.swap(k, source);
            pointers[k] = elements.at(k);
            k = source;
        }
        pointers[k] = elements.at(k);
    }
}

}  // namespace

int16_t HEAPSORTX_(void *array, int32_t count, int16_t elementWords, SortCompare compare,
                   void **pointers) {
    if (count < 0 || elementWords <= 0 || compare == nullptr || (array == nullptr && count > 0))
        return FERR_BAD_PARAMETER;
    if (count < 2) return FERR_OK;

    const ElementSlots elements{static_cast<char *>(array),
                                static_cast<size_t>(elementWords) * 2, compare};
    const auto n = static_cast<size_t>(count);
    if (pointers == nullptr) {
        heapSort(elements, n);
        return FERR_OK;
    }
    for (size_t k = 0; k < n; ++k) pointers[k] = elements.at(k);
    heapSort(PointerSlots{pointers, compare}, n);
    placeElements(elements, pointers, n);
    return FERR_OK;
}
