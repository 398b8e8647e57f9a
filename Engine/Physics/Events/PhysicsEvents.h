#pragma once

#include <functional>
#include <string>
#include <vector>

// The script events of the physics. An event raised while a world steps is
// kept and delivered ("Game_GetMsg") after the step, so that a script that
// deletes an entity never frees a body the step is using; outside a step it
// goes at once.
class PhysicsEvents
{
public:
    struct Arg
    {
        char code;          // e entity handle, f number, d integer, p body handle, s text
        double number = 0;  // e, f, d
        void* pointer = nullptr;
        std::string text;
    };
    using Sink = std::function<void(const std::string& event, const std::vector<Arg>& args)>;

    // Format codes as Script::QueueMessage takes them: %e Entity*, %f
    // double, %d int, %p kit body (crosses as its handle), %s text.
    static void Queue(const char* event, const char* format, ...);
    // Steps nest; the outermost end delivers.
    static void BeginStep();
    static void EndStep();
    static bool InStep();
    // Tests: events go to the sink instead of the script.
    static void SetSink(Sink sink);
};

// Marks a stretch of code as inside a step.
struct PhysicsStepScope
{
    PhysicsStepScope() { PhysicsEvents::BeginStep(); }
    ~PhysicsStepScope() { PhysicsEvents::EndStep(); }
    PhysicsStepScope(const PhysicsStepScope&) = delete;
    PhysicsStepScope& operator=(const PhysicsStepScope&) = delete;
};
