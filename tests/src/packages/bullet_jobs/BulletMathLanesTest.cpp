// The four-lane look basis and rotation against the one-bullet forms and glm, compared bit for
// bit: the move job takes its flight frames and facings from the lanes, and the path tests pin
// values the one-bullet forms give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "src/packages/bullet_jobs/BulletMathLanes.h"

namespace BulletJob {
namespace {

using namespace BulletMath;

constexpr float kInf = std::numeric_limits<float>::infinity();

// The %a format prints floats in hexadecimal, so two values that differ only in their last bit
// still look different in a failure message.
std::string Bits(const glm::quat& q) {
    char text[96];
    std::snprintf(text, sizeof(text), "(%a, %a, %a, %a)", q.w, q.x, q.y, q.z);
    return text;
}

// Comparing bytes accepts a NaN against a NaN with the same bits and tells 0 from -0; the ==
// operator would do the opposite in both cases.
bool SameBits(const glm::quat& a, const glm::quat& b) { return std::memcmp(&a, &b, sizeof(glm::quat)) == 0; }

/// Seeded, so that a failure names the same inputs every run.
struct Draws {
    std::uint32_t state;
    float Next(float low, float high) {
        // The unsigned state wraps around by definition. Its upper 24 bits fit a float exactly,
        // and dividing by 2^24 scales them to a share of the range: 8388608 is one half, which
        // gives 0 between -1 and 1.
        state = state * 1664525u + 1013904223u;
        return low + (high - low) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

struct ForwardRow {
    std::string name;
    glm::vec3 forward;
};

/// Named forward vectors, the awkward ones first, then seeded draws (half of them unit length).
std::vector<ForwardRow> ForwardRows() {
    std::vector<ForwardRow> rows = {
        {"ahead", {0, 0, 1}},
        {"behind", {0, 0, -1}},
        {"behind, negative zero sideways", {-0.0f, 0.0f, -1}},
        {"right", {1, 0, 0}},
        {"left, climbing", {-0.8f, 0.6f, 0}},
        {"diving back", {0.1f, -0.7f, -0.7f}},
        {"negative zeros", {-0.0f, -0.0f, 1}},
        {"straight up", {0, 1, 0}},
        {"straight down", {0, -1, 0}},
        {"zero", {0, 0, 0}},
        {"tiny sideways part", {1e-30f, 1, 0}},
        {"subnormal parts", {1e-40f, 0.2f, -1e-40f}},
        {"smallest subnormal", {-0.0f, 1, 1e-45f}},
        {"not unit length", {3, -4, 12}},
        {"huge", {3e38f, 0, 3e38f}},
        {"infinite sideways", {kInf, 0, 0}},
        {"infinite up", {1, kInf, 1}},
        {"not a number ahead", {kNaN, 0, 1}},
        {"not a number up", {0, kNaN, 0}},
    };
    Draws draws{2024};
    for (int k = 0; k < 400; ++k) {
        glm::vec3 forward(draws.Next(-1, 1), draws.Next(-1, 1), draws.Next(-1, 1));
        // Every second draw stays at its raw length, so the comparison also covers forwards that
        // are not normalized.
        if (k % 2 == 0) forward = glm::normalize(forward);
        rows.push_back({"drawn " + std::to_string(k), forward});
    }
    return rows;
}

TEST(BulletMathLanesTest, LookRotationsMatchTheOneBulletFormBitForBit) {
    const std::vector<ForwardRow> rows = ForwardRows();
    // Every count from 1 to 9 puts rows into partly filled groups of lanes as well.
    for (std::size_t count = 1; count <= 9; ++count) {
        // Rows that do not fill a last group are skipped: 419 rows in groups of 9 leave 5 over.
        // The pass with a count of 1 still visits every row. A count of 5 gives one full set of
        // four lanes and one row beyond it.
        for (std::size_t begin = 0; begin + count <= rows.size(); begin += count) {
            std::vector<glm::vec3> forward;
            for (std::size_t k = 0; k < count; ++k) forward.push_back(rows[begin + k].forward);
            std::vector<glm::quat> out(count);
            Lanes::LookRotations(forward, out);
            for (std::size_t k = 0; k < count; ++k) {
                const glm::quat expected = LookRotation(forward[k]);
                EXPECT_TRUE(SameBits(out[k], expected))
                    << rows[begin + k].name << " in a group of " << count << ": " << Bits(out[k]) << " vs " << Bits(expected);
            }
        }
    }
}

TEST(BulletMathLanesTest, LookBasisMatchesTheOneBulletFormBitForBit) {
    const std::vector<ForwardRow> rows = ForwardRows();
    for (std::size_t begin = 0; begin < rows.size(); begin += 4) {
        // Lanes without a row keep the forward (0, 0, 1), a valid direction. The 419 rows leave
        // one such lane in the last group.
        Lanes::Vec3x4 forward{Lanes::Splat(0.0f), Lanes::Splat(0.0f), Lanes::Splat(1.0f)};
        for (std::size_t k = 0; k < 4 && begin + k < rows.size(); ++k) {
            forward.x[k] = rows[begin + k].forward.x;
            forward.y[k] = rows[begin + k].forward.y;
            forward.z[k] = rows[begin + k].forward.z;
        }
        const Lanes::Basis4 basis = Lanes::LookBasis4(forward);
        for (std::size_t k = 0; k < 4 && begin + k < rows.size(); ++k) {
            SCOPED_TRACE(rows[begin + k].name);
            const glm::mat3 expected = LookBasis(rows[begin + k].forward);
            // The one-bullet form marks a forward that has no usable sideways direction with NaN
            // in its right vector, and the lanes report the same case through a mask in which a
            // nonzero value means true. Such rows are compared by that flag alone, as there is no
            // basis to check.
            const bool vertical = std::isnan(expected[0][0]);
            EXPECT_EQ(basis.vertical[k] != 0, vertical);
            if (vertical) continue;
            const glm::vec3 right(basis.right.x[k], basis.right.y[k], basis.right.z[k]);
            const glm::vec3 up(basis.up.x[k], basis.up.y[k], basis.up.z[k]);
            EXPECT_EQ(std::memcmp(&right, &expected[0], sizeof(right)), 0);
            EXPECT_EQ(std::memcmp(&up, &expected[1], sizeof(up)), 0);
        }
    }
}

TEST(BulletMathLanesTest, QuatCastMatchesGlmInEachOfItsCases) {
    // quat_cast picks the largest of w, x, y and z; each row's matrices make one of them win.
    struct Row {
        std::string name;
        glm::mat3 m;
    };
    std::vector<Row> rows = {
        {"identity: w", glm::mat3(1.0f)},
        {"half turn about x: x", glm::mat3_cast(glm::angleAxis(3.1f, glm::vec3(1, 0, 0)))},
        {"half turn about y: y", glm::mat3_cast(glm::angleAxis(3.1f, glm::vec3(0, 1, 0)))},
        {"half turn about z: z", glm::mat3_cast(glm::angleAxis(3.1f, glm::vec3(0, 0, 1)))},
        {"zero matrix", glm::mat3(0.0f)},
        {"not a number", glm::mat3(kNaN)},
        {"minus identity", glm::mat3(-1.0f)},
    };
    // These matrices are arbitrary numbers and not rotations; the lanes must follow glm on them as
    // well, bit for bit.
    Draws draws{7};
    for (int k = 0; k < 400; ++k) {
        glm::mat3 m;
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) m[c][r] = draws.Next(-2, 2);
        }
        rows.push_back({"drawn " + std::to_string(k), m});
    }
    int cases[4] = {};
    for (std::size_t begin = 0; begin < rows.size(); begin += 4) {
        Lanes::Vec3x4 columns[3];
        for (auto& column : columns) column = {Lanes::Splat(0.0f), Lanes::Splat(0.0f), Lanes::Splat(0.0f)};
        for (std::size_t k = 0; k < 4 && begin + k < rows.size(); ++k) {
            for (int c = 0; c < 3; ++c) {
                // glm matrices are indexed by column first, so m[c][0] to m[c][2] are the x, y and
                // z of column c.
                columns[c].x[k] = rows[begin + k].m[c][0];
                columns[c].y[k] = rows[begin + k].m[c][1];
                columns[c].z[k] = rows[begin + k].m[c][2];
            }
        }
        const Lanes::Quat4 cast = Lanes::QuatCast4(columns[0], columns[1], columns[2]);
        for (std::size_t k = 0; k < 4 && begin + k < rows.size(); ++k) {
            const glm::mat3& m = rows[begin + k].m;
            const glm::quat expected = glm::quat_cast(m);
            const glm::quat lane(cast.w[k], cast.x[k], cast.y[k], cast.z[k]);
            EXPECT_TRUE(SameBits(lane, expected)) << rows[begin + k].name << ": " << Bits(lane) << " vs " << Bits(expected);
            // Which of 4w^2 - 1, 4x^2 - 1, 4y^2 - 1, 4z^2 - 1 is the largest, as quat_cast decides.
            const float four[4] = {m[0][0] + m[1][1] + m[2][2], m[0][0] - m[1][1] - m[2][2], m[1][1] - m[0][0] - m[2][2],
                                   m[2][2] - m[0][0] - m[1][1]};
            int largest = 0;
            for (int c = 1; c < 4; ++c) {
                // The strict comparison keeps the earlier entry on a tie, so minus identity counts
                // as x, and a NaN never replaces the current choice, so the NaN matrix counts as
                // w.
                if (four[c] > four[largest]) largest = c;
            }
            ++cases[largest];
        }
    }
    // Without this check the draws could miss a branch and the comparison would still pass.
    for (int c = 0; c < 4; ++c) EXPECT_GT(cases[c], 0) << "case " << c << " is exercised";
}

// glm returns the identity (1, 0, 0, 0) when the length is 0, which covers the zero rows and also
// the one whose square underflows. The lanes have to make that choice separately for each lane.
TEST(BulletMathLanesTest, NormalizeMatchesGlmIncludingLengthZero) {
    const glm::quat rows[] = {
        {1, 0, 0, 0},
        {0.5f, -0.5f, 0.5f, 0.25f},
        {3, 4, 0, 0},
        {0, 0, 0, 0},
        {-0.0f, 0, -0.0f, 0},
        {1e-30f, 0, 0, 0},  // its square is 0: a length of 0
        {2e38f, 2e38f, 0, 0},  // its square overflows
        {kNaN, 1, 0, 0},
        {kInf, 0, 0, 0},
    };
    // q lives outside the loop, so the ninth row shares its group with three lanes left from the
    // group before. They are computed again but not compared.
    Lanes::Quat4 q{Lanes::Splat(0.0f), Lanes::Splat(0.0f), Lanes::Splat(0.0f), Lanes::Splat(0.0f)};
    for (std::size_t begin = 0; begin < std::size(rows); begin += 4) {
        for (std::size_t k = 0; k < 4 && begin + k < std::size(rows); ++k) {
            q.w[k] = rows[begin + k].w;
            q.x[k] = rows[begin + k].x;
            q.y[k] = rows[begin + k].y;
            q.z[k] = rows[begin + k].z;
        }
        const Lanes::Quat4 n = Lanes::Normalize4(q);
        for (std::size_t k = 0; k < 4 && begin + k < std::size(rows); ++k) {
            // The quaternion constructor takes w first, matching the order used when the lanes
            // were filled.
            const glm::quat lane(n.w[k], n.x[k], n.y[k], n.z[k]);
            const glm::quat expected = glm::normalize(rows[begin + k]);
            EXPECT_TRUE(SameBits(lane, expected)) << "row " << begin + k << ": " << Bits(lane) << " vs " << Bits(expected);
        }
    }
}

}  // namespace
}  // namespace BulletJob
