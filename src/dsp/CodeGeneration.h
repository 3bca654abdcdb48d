#pragma once

/** How the hot loops are compiled: the two attributes the audio path relies on, spelled once.

    ZELMOR_FORCE_INLINE: the small steps of a loop (a sample's clip, a filter's section, a pair of
    frames) must be inlined into the loop that calls them, so that its state stays in registers
    and each AVX2 clone (below) compiles its own copy of them. Written after `inline` on a
    function, or on a lambda after its parameters.

    ZELMOR_AVX2_CLONES: a hot loop gets an AVX2 clone besides the baseline one, picked once at
    load time by what the processor offers. The clones leave FMA out, so both round alike and the
    output is the same on every machine. Put it on the definition only: GCC, seeing it on a
    declaration, calls another file's clones directly, and those are not exported.
    GCC builds only. With clang 14 (Debian 12's) the clones compile but the wrong code runs:
    the sanitizer build's filters, compressor and processor returned silence, and 21 unit tests
    failed, all of which pass with the baseline alone. Nor with ThreadSanitizer: the loader runs
    GCC's clone resolvers before that sanitizer's runtime is up, which crashes. So the sanitizer
    and fuzz builds check the baseline code; the clones are the same source compiled for another
    instruction set, and the release build's tests run them on machines with AVX2.
*/
#define ZELMOR_FORCE_INLINE __attribute__ ((always_inline))

#if defined (__SANITIZE_THREAD__) || defined (__clang__)
 #define ZELMOR_AVX2_CLONES
#else
 #define ZELMOR_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#endif

/** Around code that passes StereoPair values (two frames, 32 bytes) by value. GCC and clang warn
    that the baseline build passes such values differently from an AVX build; they only ever
    pass between functions inlined into one clone, never across a real call, so the warning does
    not concern this code. Silenced there and nowhere else: around the helpers in headers, and
    from the first pair to the end of a source file whose AVX2 clones GCC compiles (and warns
    about) after its last line. */
#if defined (__GNUC__) // clang too, which reads GCC's diagnostic pragmas
 #define ZELMOR_BEGIN_PAIR_VALUES _Pragma ("GCC diagnostic push") _Pragma ("GCC diagnostic ignored \"-Wpsabi\"")
 #define ZELMOR_END_PAIR_VALUES _Pragma ("GCC diagnostic pop")
#else
 #define ZELMOR_BEGIN_PAIR_VALUES
 #define ZELMOR_END_PAIR_VALUES
#endif
