#pragma once

#include <functional>

// The client's key-pair set-up, run on its security thread: the RSA pair stored under the
// client's tag is loaded; when the key store holds neither half, a new pair is generated and
// stored under the tag, replacing older items. Failures are exceptions of the
// QX_Common::CException family.
class CClientKeySetUp {
public:
    static constexpr const char* keyTag = "Mottkm5.Mswvwk";
    static constexpr int keyType = 1;
    static constexpr int keyBits = 512;

    // Answers true when a new pair was generated and stored. beforeGenerating runs just before
    // the generation, afterGenerating right after it (before the pair is stored); either may
    // be empty.
    static bool run(const std::function<void()>& beforeGenerating = nullptr,
                    const std::function<void()>& afterGenerating = nullptr);

    // Removes the stored pair, damaged items included, so that the next run makes a new one.
    // The pair is the device's own: nothing else in the key store is touched.
    static void discardKeys();
};
