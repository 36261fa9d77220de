#pragma once

/** The polynomial band-limited step: the correction a saw or square wave needs over the
    sample before and after its jump, so that its harmonics do not fold back as aliasing.
    t is the oscillator phase (0..1), dt its increment per sample. */
inline float polyBlep (float t, float dt) noexcept
{
    // Written as selections rather than branches, so that a loop over many samples can
    // compute it for several at once.
    const float x = t / dt, y = (t - 1.0f) / dt;
    return t < dt ? 2.0f * x - x * x - 1.0f : (t > 1.0f - dt ? y * y + 2.0f * y + 1.0f : 0.0f);
}
