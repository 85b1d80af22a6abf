/*
 * Routes GetEnv() to a replaceable pointer that nested ScopedEnv objects must restore in reverse
 * order.
 */
#include "platform/os/env.h"

namespace kalvenor::platform {
namespace {
Env* g_env = nullptr;
}  // namespace

Env* GetEnv() { return g_env != nullptr ? g_env : Env::Default(); }

ScopedEnv::ScopedEnv(Env* env) : previous_(g_env) { g_env = env; }
ScopedEnv::~ScopedEnv() { g_env = previous_; }

}  // namespace kalvenor::platform
