#include "credentials/sha1_compress.h"

#include <bit>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CARVEL_SHA1_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace carvel {
namespace {

struct ChoiceStep {
    static constexpr std::uint32_t kConstant = 0x5A827999u;
    static std::uint32_t mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return d ^ (b & (c ^ d));
    }
};
struct ParityStep {
    static constexpr std::uint32_t kConstant = 0x6ED9EBA1u;
    static std::uint32_t mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return b ^ c ^ d;
    }
};
struct MajorityStep {
    static constexpr std::uint32_t kConstant = 0x8F1BBCDCu;
    static std::uint32_t mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return (b & c) | (d & (b | c));
    }
};
struct LastParityStep {
    static constexpr std::uint32_t kConstant = 0xCA62C1D6u;
    static std::uint32_t mix(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return b ^ c ^ d;
    }
};

// Schedule word t: the block word itself for the first 16 steps, afterwards
// made from four earlier ones and kept in the schedule.
inline std::uint32_t schedule_word(std::uint32_t* w, int t) {
    if (t < 16) {
        return w[t];
    }
    w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    return w[t];
}

// One step: e takes the new value of a; b is rotated. Five calls with the
// roles renamed in turn make five steps without moving the words.
template <typename Step>
inline void step(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t& e, std::uint32_t* w, int t) {
    e += std::rotl(a, 5) + Step::mix(b, c, d) + schedule_word(w, t) + Step::kConstant;
    b = std::rotl(b, 30);
}

// Twenty consecutive steps from step first. The schedule is extended word by
// word as the steps need it.
template <typename Step>
inline void run_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                      std::uint32_t& e, std::uint32_t* w, int first) {
#pragma GCC unroll 4
    for (int t = first; t < first + 20; t += 5) {
        step<Step>(a, b, c, d, e, w, t);
        step<Step>(e, a, b, c, d, w, t + 1);
        step<Step>(d, e, a, b, c, w, t + 2);
        step<Step>(c, d, e, a, b, w, t + 3);
        step<Step>(b, c, d, e, a, w, t + 4);
    }
}

#if CARVEL_SHA1_X86

bool detect_sha_extensions() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    return sse41 && (ebx & bit_SHA) != 0;
}

// Set while the library loads, before any caller can reach the digest.
const bool sha_extensions = detect_sha_extensions();

struct AcceleratedState {
    __m128i abcd;         // a in the highest lane
    __m128i abcd_before;  // abcd before the previous four steps
    __m128i message[4];   // the last four schedule vectors, W[t] in the highest lane
};

// Four steps per call, G = 0 to 19; the schedule vectors are made as they are
// needed: M[g] = msg2(msg1(M[g-4], M[g-3]) ^ M[g-2], M[g-1]).
template <int G>
__attribute__((target("sha,sse4.1"))) inline void four_steps(AcceleratedState& state,
                                                             __m128i initial_e) {
    __m128i* m = state.message;
    if constexpr (G >= 4) {
        m[G % 4] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(m[G % 4], m[(G + 1) % 4]), m[(G + 2) % 4]),
            m[(G + 3) % 4]);
    }
    __m128i e;
    if constexpr (G == 0) {
        e = _mm_add_epi32(initial_e, m[0]);
    } else {
        e = _mm_sha1nexte_epu32(state.abcd_before, m[G % 4]);
    }
    state.abcd_before = state.abcd;
    state.abcd = _mm_sha1rnds4_epu32(state.abcd, e, G / 5);
    if constexpr (G < 19) {
        four_steps<G + 1>(state, initial_e);
    }
}

#endif

}  // namespace

void sha1_compress_portable(std::uint32_t (&chaining)[5], std::uint32_t (&schedule)[80]) {
    std::uint32_t a = chaining[0];
    std::uint32_t b = chaining[1];
    std::uint32_t c = chaining[2];
    std::uint32_t d = chaining[3];
    std::uint32_t e = chaining[4];
    run_steps<ChoiceStep>(a, b, c, d, e, schedule, 0);
    run_steps<ParityStep>(a, b, c, d, e, schedule, 20);
    run_steps<MajorityStep>(a, b, c, d, e, schedule, 40);
    run_steps<LastParityStep>(a, b, c, d, e, schedule, 60);
    chaining[0] += a;
    chaining[1] += b;
    chaining[2] += c;
    chaining[3] += d;
    chaining[4] += e;
}

#if CARVEL_SHA1_X86

bool sha1_compress_accelerated_available() {
    return sha_extensions;
}

__attribute__((target("sha,sse4.1"))) void sha1_compress_accelerated(
    std::uint32_t (&chaining)[5], const std::uint32_t (&schedule)[80]) {
    const auto load_reversed = [](const std::uint32_t* words) {
        return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), 0x1B);
    };
    const __m128i abcd = load_reversed(chaining);
    const __m128i e = _mm_set_epi32(static_cast<int>(chaining[4]), 0, 0, 0);
    AcceleratedState state{abcd, abcd, {}};
    for (int i = 0; i < 4; ++i) {
        state.message[i] = load_reversed(schedule + 4 * i);
    }
    four_steps<0>(state, e);
    const __m128i new_e = _mm_sha1nexte_epu32(state.abcd_before, e);
    const __m128i new_abcd = _mm_shuffle_epi32(_mm_add_epi32(state.abcd, abcd), 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chaining), new_abcd);
    chaining[4] = static_cast<std::uint32_t>(_mm_extract_epi32(new_e, 3));
}

#else

bool sha1_compress_accelerated_available() {
    return false;
}

void sha1_compress_accelerated(std::uint32_t (&chaining)[5], const std::uint32_t (&schedule)[80]) {
    std::uint32_t copy[80];
    for (int i = 0; i < 16; ++i) {
        copy[i] = schedule[i];
    }
    sha1_compress_portable(chaining, copy);
}

#endif

}  // namespace carvel
