/*
 * Allocates 16 spare floats so that a 64-byte boundary with room for the full count always lies
 * inside the store.
 */
#include "dsp/AlignedFloats.h"

#include <cstdint>

namespace coplan
{
void AlignedFloats::assign (std::size_t newCount)
{
    store.assign (newCount + alignmentFloats, 0.0f);
    const auto misalignment = reinterpret_cast<std::uintptr_t> (store.data()) % (alignmentFloats * sizeof (float));
    // An address 16 bytes past a boundary skips 16 - 4 = 12 floats.
    first = store.data() + (misalignment == 0 ? 0 : alignmentFloats - misalignment / sizeof (float));
    count_ = newCount;
}
} // namespace coplan
