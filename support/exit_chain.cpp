// The exit-procedure chain and the allocation-failure hook.
#include "support/exit_chain.h"

#include "support/runtime.h"

platform::ExitProc ErrorHook = nullptr;
bool ErrorHookEnabled = false;

namespace {

struct ExitNode {
  platform::ExitProc proc;
  uint8_t priority;
  ExitNode* next;
};

// Ascending priority; the latest registration first among equal ones.
ExitNode* chain_head = nullptr;
// The next node RunExitChain runs. Moved before each call, so that a
// procedure that terminates again is not run a second time.
ExitNode* chain_cursor = nullptr;
platform::ExitProc saved_exit_slot = nullptr;

int ReturnNullOnExhaustion(uint16_t) { return runtime::kReturnNull; }

}  // namespace

void ExitChainInit() {
  saved_exit_slot = platform::ExitSlot;
  platform::ExitSlot = RunExitChain;
}

void AddExitProc(platform::ExitProc proc, uint8_t priority) {
  // Allocated before the old registration goes, so that a failure keeps it.
  auto* node = static_cast<ExitNode*>(runtime::Allocate(sizeof(ExitNode)));
  if (node == nullptr) return;
  RemoveExitProc(proc);
  node->proc = proc;
  node->priority = priority;
  ExitNode** link = &chain_head;
  while (*link != nullptr && (*link)->priority < priority) link = &(*link)->next;
  node->next = *link;
  *link = node;
  chain_cursor = chain_head;
}

void RemoveExitProc(platform::ExitProc proc) {
  for (ExitNode** link = &chain_head; *link != nullptr; link = &(*link)->next) {
    ExitNode* node = *link;
    if (node->proc != proc) continue;
    *link = node->next;
    // A removal while the chain runs must not leave the cursor on a
    // released node.
    if (chain_cursor == node) chain_cursor = node->next;
    runtime::Release(node, sizeof(ExitNode));
    return;
  }
}

void RunExitChain() {
  platform::ExitSlot = RunExitChain;
  if (ErrorHookEnabled && ErrorHook != nullptr) ErrorHook();
  while (chain_cursor != nullptr) {
    ExitNode* node = chain_cursor;
    chain_cursor = node->next;
    node->proc();
  }
  platform::ExitSlot = saved_exit_slot;
}

void AllocationFailureHookInit() { runtime::HeapError = ReturnNullOnExhaustion; }
