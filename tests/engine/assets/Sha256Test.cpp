/*
 * Checks SHA-256 against two known digests, and that feeding "a" and then "bc" gives the same
 * result as "abc" in one go.
 */
#include "engine/assets/Sha256.h"

#include <gtest/gtest.h>

namespace Engine {
namespace {

TEST(Sha256Test, MatchesKnownDigestsWhetherFedAtOnceOrInPieces) {
    EXPECT_EQ(Sha256::HexOf(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::HexOf(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256 hash;
    hash.Update(std::string_view("a"));
    hash.Update(std::string_view("bc"));
    EXPECT_EQ(hash.FinishHex(), Sha256::HexOf(std::string_view("abc")));
    hash.Update(std::string_view(""));  // starts over after FinishHex
    EXPECT_EQ(hash.FinishHex(), Sha256::HexOf(std::string_view("")));
    EXPECT_TRUE(Sha256::IsHex(Sha256::HexOf(std::string_view("x"))));
    // IsHex wants exactly 64 lower-case digits: upper-case hex of the right length fails, and so
    // does a string one digit short.
    EXPECT_FALSE(Sha256::IsHex(std::string(64, 'A')));
    EXPECT_FALSE(Sha256::IsHex(std::string(63, 'a')));
}

}  // namespace
}  // namespace Engine
