#pragma once

// Every module that owns program state registers its reset here; the test fixture calls them all.
// Registration is static, from the module's own .cpp, so a module is reset whenever it is linked.
namespace ModuleRegistry {
using ResetFn = void (*)();
bool add(const char* name, ResetFn fn);
void resetAll();
} // namespace ModuleRegistry

#define MARVOLAN_CONCAT2(a, b) a##b
#define MARVOLAN_CONCAT(a, b) MARVOLAN_CONCAT2(a, b)
// Use once in a module's .cpp: MARVOLAN_REGISTER_RESET(ModuleName::reset);
#define MARVOLAN_REGISTER_RESET(fn)                                                                          \
    namespace {                                                                                              \
    [[maybe_unused]] const bool MARVOLAN_CONCAT(s_resetRegistered_, __LINE__) = ModuleRegistry::add(#fn, fn); \
    }
