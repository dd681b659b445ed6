/*
 * Forwards Core's timing and main-thread calls to the stored PPB_Core table. Also defines
 * CompletionCallback::MayForce, which uses CallOnMainThread so that a required callback always
 * runs asynchronously.
 */
#include "ppapi/cpp/core.h"

#include "ppapi/cpp/completion_callback.h"
#include "ppapi/cpp/module.h"

namespace pp {

PP_Time Core::GetTime() { return interface_->GetTime(); }

PP_TimeTicks Core::GetTimeTicks() { return interface_->GetTimeTicks(); }

void Core::CallOnMainThread(int32_t delay_in_milliseconds, const CompletionCallback& callback,
                            int32_t result) {
  interface_->CallOnMainThread(delay_in_milliseconds, callback.pp_completion_callback(), result);
}

bool Core::IsMainThread() { return PP_ToBool(interface_->IsMainThread()); }

int32_t CompletionCallback::MayForce(int32_t result) const {
  // A pending result already means the host will run the callback, and an optional callback may be
  // skipped, so in both cases the result passes through unchanged.
  if (result == PP_OK_COMPLETIONPENDING || IsOptional()) return result;
  Module* module = Module::Get();
  if (!module || !module->core()) return result;
  // For example, Flush without its table passes in PP_ERROR_NOINTERFACE. The callback then runs
  // later with that error, while the caller sees PP_OK_COMPLETIONPENDING.
  module->core()->CallOnMainThread(0, *this, result);
  return PP_OK_COMPLETIONPENDING;
}

}  // namespace pp
