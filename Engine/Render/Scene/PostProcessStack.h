// The timing of the view's screen effects and its stack of depth-of-field
// entries.
//
// An envelope fades an effect in, holds it and fades it out; the view
// advances it by each frame's time step and switches the effect off when
// it has ended. The stack holds up to 101 indexed depth-of-field entries
// (index 0..100) in render order; the last one is the top entry.
#pragma once

#include <cstdint>

struct PostProcessEnvelope
{
    // Phase end times in seconds of the tick clock (0: no such phase), the
    // running time, the phase durations and their sum, and the weight.
    double fadeInEnd = 0.0, holdEnd = 0.0, fadeOutEnd = 0.0;
    double time = 0.0;
    float fadeIn = 0.0f, hold = 0.0f, fadeOut = 0.0f, total = 0.0f;
    float weight = 1.0f;

    // Fade-in, hold and fade-out seconds (negative ones read as 0), then
    // where in the fade-in, the hold or the fade-out (fractions) the
    // effect starts. now is the tick clock.
    void Start(float a, float b, float c, float d, float e, float f, double now);
    void Start(float a, float b, float c, float d = 0, float e = 0, float f = 0);
    // Advances by dt; false once the envelope has ended. An envelope of
    // zero total time never changes and never ends.
    bool Update(float dt);
};

struct PostProcessEntry
{
    PostProcessEnvelope envelope;
    float p[6] = {}; // p1..p6
    int index = -1;
};

class PostProcessStack
{
public:
    static constexpr int MaxIndex = 100;

    PostProcessStack();
    ~PostProcessStack();
    PostProcessStack(PostProcessStack const&) = delete;
    PostProcessStack& operator=(PostProcessStack const&) = delete;

    // Adds or updates the entry of an index (its envelope restarted);
    // -1 for a negative parameter or duration, a value that is not a
    // number, or an index outside 0..100. Note the order p6 before p5.
    int Add(int index, float p1, float p2, float p3, float p4, float p6, float p5, float fadeIn, float hold,
            float fadeOut, float d = 0, float e = 0, float f = 0);
    void Remove(int index);
    void MoveToTop(int index);
    void MoveToBottom(int index);
    void Swap(int a, int b);
    void Clear();
    // The entry at a position of the render order; null beyond the count.
    PostProcessEntry* GetAt(int position) const;
    // The position of an index, -1 when absent or out of range.
    int PositionOf(int index) const;
    PostProcessEntry* Find(int index) const { return GetAt(PositionOf(index)); }
    int Count() const { return count; }
    // Advances every envelope and removes the ended entries.
    void Update(float dt);

private:
    void Reindex();

    int capacity = 0;
    int count = 0;
    PostProcessEntry** entries = nullptr;
    int positions[MaxIndex + 1];
};
