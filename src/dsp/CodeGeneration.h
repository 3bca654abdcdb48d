#pragma once

/** How the hot loops are compiled: the two attributes the audio path relies on, spelled once.

    ZELMOR_FORCE_INLINE: the small steps of a loop (a sample's clip, a filter's section, a pair of
    frames) must be inlined into the loop that calls them, so that its state stays in registers
    and each clone (below) compiles its own copy of them. Written after `inline` on a
    function, or on a lambda after its parameters.

    ZELMOR_VECTOR_CLONES: a hot loop gets clones for AVX2 with FMA (x86-64-v3) and for AVX-512
    (x86-64-v4) besides the baseline x86-64 one, picked once at load time by what the processor
    offers. The DSP library is compiled with -ffp-contract=fast, so the clones fuse a multiply and
    an add into one instruction that rounds once (FMA) where the baseline rounds twice: the
    output may differ from one processor to the next in a sample's last bit (parts in 10^16,
    below -300 dB), never by anything heard, and the same processor always gives the same bits,
    at every block size. Put it on the definition only: GCC, seeing it on a declaration, calls
    another file's clones directly, and those are not exported.
    GCC builds only. With clang 14 (Debian 12's) the clones compile but the wrong code runs:
    the sanitizer build's filters, compressor and processor returned silence, and 21 unit tests
    failed, all of which pass with the baseline alone. Nor with ThreadSanitizer: the loader runs
    GCC's clone resolvers before that sanitizer's runtime is up, which crashes. So the sanitizer
    and fuzz builds check the baseline code; the clones are the same source compiled for other
    instruction sets, and the release build's tests run them on machines that have them.
*/
#define ZELMOR_FORCE_INLINE __attribute__ ((always_inline))

#if defined(__SANITIZE_THREAD__) || defined(__clang__)
 #define ZELMOR_VECTOR_CLONES
#else
 #define ZELMOR_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif

/** Around code that passes StereoPair values (two frames, 32 bytes) by value. GCC and clang warn
    that the baseline build passes such values differently from an AVX build; they only ever
    pass between functions inlined into one clone, never across a real call, so the warning does
    not concern this code. Silenced there and nowhere else: around the helpers in headers, and
    from the first pair to the end of a source file whose AVX2 clones GCC compiles (and warns
    about) after its last line. */
#if defined(__GNUC__) // clang too, which reads GCC's diagnostic pragmas
 #define ZELMOR_BEGIN_PAIR_VALUES _Pragma ("GCC diagnostic push") _Pragma ("GCC diagnostic ignored \"-Wpsabi\"")
 #define ZELMOR_END_PAIR_VALUES _Pragma ("GCC diagnostic pop")
#else
 #define ZELMOR_BEGIN_PAIR_VALUES
 #define ZELMOR_END_PAIR_VALUES
#endif
