#pragma once

/** The polynomial band-limited step: the correction a saw or square wave needs over the
    sample before and after its jump, so that its harmonics do not fold back as aliasing.
    t is the oscillator phase (0..1), dt its increment per sample. */
inline float polyBlep (float t, float dt) noexcept
{
    if (t < dt)
    {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt)
    {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}
