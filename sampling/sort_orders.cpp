#include "sampling/sort_orders.h"

#include "platform/procedures.h"
#include "sampling/settings.h"
#include "sampling/sort_keys.h"

void SORTPROCS() {
    if (listCount < 2) return;
    const SortKey *key = chosenSortKey();
    if (key == nullptr) return;
    // A numeric order in time linear in the list; names by the heap sort.
    if (key->orderKey != nullptr)
        sortByOrderKey(processList, listCount, key->orderKey);
    else
        HEAPSORTX_(processList, listCount, RECORD_WORDS, key->compare, sortPointers);
}
