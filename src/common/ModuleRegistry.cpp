/*
 * Keeps a process-wide list of named reset functions that modules add during static
 * initialisation; resetAll calls them in the order they were added.
 */
#include "common/ModuleRegistry.h"

#include <vector>

namespace {
struct Entry
{
    const char* name;
    ModuleRegistry::ResetFn fn;
};
std::vector<Entry>& entries()
{
    // A function-local static exists before the first add, whatever order the modules' statics run
    // in.
    static std::vector<Entry> list;
    return list;
}
} // namespace

bool ModuleRegistry::add(const char* name, ResetFn fn)
{
    entries().push_back({name, fn});
    return true;
}

void ModuleRegistry::resetAll()
{
    for (const auto& e : entries())
        e.fn();
}
