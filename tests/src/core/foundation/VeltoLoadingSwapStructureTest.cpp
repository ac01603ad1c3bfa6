/*
 * Checks the two-slot swap: a new structure reads from slot 1 and loads into slot 0, and each
 * confirm exchanges the roles of the slots.
 */
#include "src/core/foundation/VeltoLoadingSwapStructure.h"

#include <gtest/gtest.h>

#include <string>

namespace GameCode::Core {
namespace {

TEST(VeltoLoadingSwapStructureTest, NewStructureUsesTheSecondSlot) {
    VeltoLoadingSwapStructure<std::string> swap;
    EXPECT_EQ(swap.CurrentPosition(), 1);
    EXPECT_EQ(swap.LoadingPosition(), 0);
    EXPECT_EQ(swap.Current(), "");
    EXPECT_EQ(swap.Loading(), "");
}

TEST(VeltoLoadingSwapStructureTest, ConfirmMakesTheLoadedValueCurrent) {
    VeltoLoadingSwapStructure<std::string> swap;
    swap.SetCurrent("shown");
    swap.SetLoading("loaded");
    swap.ConfirmLoadingAndSwap();
    EXPECT_EQ(swap.Current(), "loaded");
    EXPECT_EQ(swap.Loading(), "shown");
    EXPECT_EQ(swap.CurrentPosition(), 0);
    EXPECT_EQ(swap.LoadingPosition(), 1);
    // Writes through the returned reference into slot 1, which still holds "shown", so the second
    // confirm goes back to position 1 with the new value.
    swap.Loading() = "next";
    swap.ConfirmLoadingAndSwap();
    EXPECT_EQ(swap.Current(), "next");
    EXPECT_EQ(swap.CurrentPosition(), 1);
}

}  // namespace
}  // namespace GameCode::Core
