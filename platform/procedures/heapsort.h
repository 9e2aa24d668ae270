// Sorting in place.
#pragma once

#include <cstdint>

// Comparison procedure of HEAPSORTX_: -1 when first sorts before second.
using SortCompare = int16_t (*)(const void *first, const void *second);

// Heap sort of count elements of elementWords 16-bit words each, in place,
// ascending by compare; elements are always moved whole. With pointers (a
// work array of count pointers) the pointers are sorted and the elements
// moved once into their final places.
int16_t HEAPSORTX_(void *array, int32_t count, int16_t elementWords, SortCompare compare,
                   void **pointers = nullptr);
