#include "platform/procedures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// An element of an odd number of words: a key, and a payload that must
// stay with its key (elements are moved whole).
struct Small {
    int16_t key;
    int16_t payload[2];
};
static_assert(sizeof(Small) == 6);

struct Large {
    int32_t key;
    char payload[78];
};
static_assert(sizeof(Large) % 2 == 0);

// The heap sort's comparison of two T by key.
template <typename T>
int16_t ascending(const void *first, const void *second) {
    return static_cast<const T *>(first)->key < static_cast<const T *>(second)->key ? -1 : 0;
}

template <typename T>
T elementOf(int key, int tag) {
    T element{};
    element.key = static_cast<decltype(element.key)>(key);
    std::memset(element.payload, tag & 0x7f, sizeof element.payload);
    std::memcpy(element.payload, &tag, sizeof tag);
    return element;
}

template <typename T>
int tagOf(const T &element) {
    int tag;
    std::memcpy(&tag, element.payload, sizeof tag);
    return tag;
}

// Sorts a shuffled array with and without the pointer work array, and checks
// the order, and that every element arrived whole: exactly the elements
// given, each payload with its own key.
template <typename T>
void checkSorts(int count, int keyRange, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<T> given;
    for (int i = 0; i < count; ++i)
        given.push_back(elementOf<T>(static_cast<int>(random() % keyRange) - keyRange / 2, i));

    for (bool withPointers : {false, true}) {
        std::vector<T> sorted = given;
        std::vector<void *> pointers(static_cast<size_t>(count) + 1);
        const int16_t result =
            HEAPSORTX_(sorted.data(), count, sizeof(T) / 2, ascending<T>,
                       withPointers ? pointers.data() : nullptr);
        ASSERT_EQ(result, 0);
        std::vector<bool> seen(static_cast<size_t>(count), false);
        for (int i = 0; i < count; ++i) {
            const T &element = sorted[static_cast<size_t>(i)];
            const int tag = tagOf(element);
            ASSERT_TRUE(tag >= 0 && tag < count && !seen[static_cast<size_t>(tag)]);
            seen[static_cast<size_t>(tag)] = true;
            const T original = given[static_cast<size_t>(tag)];
            ASSERT_EQ(std::memcmp(&element, &original, sizeof(T)), 0) << "element " << tag;
            if (i > 0) {
                ASSERT_LE(sorted[static_cast<size_t>(i) - 1].key, element.key);
            }
        }
    }
}

TEST(HeapsortTest, SortsWholeElementsWithAndWithoutPointers) {
    uint32_t seed = 1;
    for (int count : {0, 1, 2, 3, 4, 5, 17, 100, 1000, 9000}) {
        SCOPED_TRACE(count);
        checkSorts<Small>(count, 1 << 14, seed++);
        checkSorts<Small>(count, 3, seed++);  // many equal keys
        checkSorts<Large>(count, 1 << 20, seed++);
    }
}

// The plain heap sort: each element put on top sifted down with two
// comparisons a level.
template <typename T>
void plainHeapSort(std::vector<T> &a) {
    auto before = [&](size_t x, size_t y) { return ascending<T>(&a[x], &a[y]) == -1; };
    auto sift = [&](size_t root, size_t end) {
        for (size_t child; (child = 2 * root + 1) < end; root = child) {
            if (child + 1 < end && before(child, child + 1)) ++child;
            if (!before(root, child)) return;
            std::swap(a[root], a[child]);
        }
    };
    for (size_t root = a.size() / 2; root-- > 0;) sift(root, a.size());
    for (size_t end = a.size(); end-- > 1;) {
        std::swap(a[0], a[end]);
        sift(0, end);
    }
}

// The order of equal elements is the plain heap sort's, with and without
// pointers, so that whatever relied on it sees no change.
TEST(HeapsortTest, EqualElementsEndWhereThePlainHeapSortPutsThem) {
    std::mt19937 random(21);
    for (int count : {2, 3, 7, 64, 1000, 4097}) {
        SCOPED_TRACE(count);
        for (int keyRange : {2, 5, 1 << 16}) {
            std::vector<Small> given;
            for (int i = 0; i < count; ++i)
                given.push_back(elementOf<Small>(static_cast<int>(random() % keyRange), i));
            std::vector<Small> plain = given;
            plainHeapSort(plain);
            for (bool withPointers : {false, true}) {
                std::vector<Small> sorted = given;
                std::vector<void *> pointers(static_cast<size_t>(count));
                HEAPSORTX_(sorted.data(), count, 3, ascending<Small>,
                           withPointers ? pointers.data() : nullptr);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(tagOf(sorted[static_cast<size_t>(i)]), tagOf(plain[static_cast<size_t>(i)]))
                        << "at " << i << (withPointers ? " with pointers" : "");
            }
        }
    }
}

TEST(HeapsortTest, LeavesSortedAndReversedInputAscending) {
    std::vector<Small> up, down;
    for (int i = 0; i < 50; ++i) {
        up.push_back(elementOf<Small>(i, i));
        down.push_back(elementOf<Small>(50 - i, i));
    }
    void *pointers[50];
    HEAPSORTX_(up.data(), 50, 3, ascending<Small>, pointers);
    HEAPSORTX_(down.data(), 50, 3, ascending<Small>);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(up[static_cast<size_t>(i)].key, i);
        EXPECT_EQ(down[static_cast<size_t>(i)].key, i + 1);
    }
}

TEST(HeapsortTest, RefusesUnusableParameters) {
    Small one[2] = {elementOf<Small>(2, 0), elementOf<Small>(1, 1)};
    const SortCompare compare = ascending<Small>;
    EXPECT_NE(HEAPSORTX_(one, -1, 3, compare), 0);
    EXPECT_NE(HEAPSORTX_(one, 2, 0, compare), 0);
    EXPECT_NE(HEAPSORTX_(one, 2, 3, nullptr), 0);
    EXPECT_NE(HEAPSORTX_(nullptr, 2, 3, compare), 0);
    EXPECT_EQ(one[0].key, 2) << "a refused call moves nothing";
}

}  // namespace
